/*
 * Turns the installed configuration text into a JSON document and a document into record fields.
 * DecodeInstalledText deciphers, trims and parses; ReadDocument then fetches each field through
 * ReadText or ReadInt, which both look the key up with Member and replace a missing or mistyped
 * value by a default. Nothing here reports a bad field: the caller judges the finished record.
 */
#include "app/config_document.h"

#include <json/json.h>

#include <climits>
#include <cstring>

#include "base/string_util.h"
#include "utils/json_text.h"
#include "utils/text_cipher.h"

namespace config_document {
namespace {

// Returns a reference into the document, or to the shared null value when the key is absent, so
// the document must outlive its use. The type test comes first because jsoncpp's find raises an
// error on values such as arrays and strings.
const Json::Value& Member(const Json::Value& document, const char* key) {
  if (!document.isObject()) return Json::Value::nullSingleton();
  const Json::Value* value = document.find(key, key + strlen(key));
  return value ? *value : Json::Value::nullSingleton();
}

// Only a JSON string is taken.
std::wstring ReadText(const Json::Value& document, const char* key,
                      const wchar_t* default_value = L"") {
  const Json::Value& value = Member(document, key);
  // A string that is present but empty is kept as empty; the default does not replace it.
  return value.isString() ? base::Utf8ToWide(value.asString()) : std::wstring(default_value);
}

// A decimal number at the start of |text| as the C library reads one
// (leading blanks and a sign allowed; "yes" and "" read 0); |default_value|
// when it does not fit 32 bits.
int DecimalPrefix(const std::string& text, int default_value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value stays far from overflowing. The limit is 2147483648, one
    // above INT_MAX, because the sign is applied later: "-2147483648" must pass here to become
    // INT_MIN, while the same digits without the minus are turned down by the range test below.
    if (value > 1LL + INT_MAX) return default_value;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return default_value;
  return static_cast<int>(value);
}

// Integers, reals (truncated), booleans and decimal strings are taken as a
// signed 32-bit number; null, arrays, objects and numbers beyond 32 bits give
// |default_value|.
int ReadInt(const Json::Value& document, const char* key, int default_value) {
  const Json::Value& value = Member(document, key);
  switch (value.type()) {
    case Json::intValue: {
      const Json::Int64 number = value.asInt64();
      return number >= INT_MIN && number <= INT_MAX ? static_cast<int>(number) : default_value;
    }
    case Json::uintValue: {
      // Read as unsigned because asInt64 throws for a value above the signed 64-bit range.
      const Json::UInt64 number = value.asUInt64();
      return number <= static_cast<Json::UInt64>(INT_MAX) ? static_cast<int>(number)
                                                           : default_value;
    }
    case Json::realValue: {
      // The negated test also catches NaN, which fails both comparisons. Converting such a value
      // or one out of range to int would be undefined behaviour.
      const double number = value.asDouble();
      // Bounds one past the range: truncation brings -2147483648.5 into it.
      if (!(number > -2147483649.0 && number < 2147483648.0)) return default_value;
      return static_cast<int>(number);
    }
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    case Json::stringValue:
      return DecimalPrefix(value.asString(), default_value);
    default:
      return default_value;
  }
}

}  // namespace

void ReadDocument(const Json::Value& document, const std::wstring& url_switch, GameConfig* config) {
  GameConfig& c = *config;
  c.login_url = url_switch.empty() ? ReadText(document, "login_url") : url_switch;
  c.info_version = ReadText(document, "info_version");
  c.kefu_page_url = ReadText(document, "kefu_page_url");
  c.index_page_url = ReadText(document, "index_page_url");
  c.charge_url_format = ReadText(document, "charge_url_format");
  c.site_url_format = ReadText(document, "site_url_format");
  c.uninst_open_url = ReadText(document, "uninst_open_url");
  c.pop_tray_url = ReadText(document, "pop_tray_url");
  c.trusted_origins = ReadText(document, "trusted_origins");
  c.startmenu_no_uninst = ReadInt(document, "startmenu_no_uninst", 0);
  c.tray_icon_tip = ReadText(document, "tray_icon_tip");
  c.pattern_str = ReadText(document, "pattern_str");
  c.silence_inst = ReadText(document, "silence_inst");
  c.run_after_silence_inst = ReadText(document, "run_after_silence_inst");
  c.install_tray = ReadInt(document, "install_tray", 0);
  c.delay_install_extra_days = ReadInt(document, "delay_install_extra_days", 0);
  c.install_open_text = ReadText(document, "install_open_text");
  c.install_open_select = ReadInt(document, "install_open_select", 0);
  // The default here is 1, unlike the 0 a fresh GameConfig holds, so a document without the key
  // turns this option on.
  c.install_show_close = ReadInt(document, "install_show_close", 1);
  c.pepflashplayer = ReadInt(document, "pepflashplayer", 0);
  c.exit_when_close_playwnd = ReadInt(document, "exit_when_close_playwnd", 0);
  // A fresh record holds "1", but a document without this key sets "0", which makes CreateDeskIcon
  // true. Since only strings are taken, a JSON number 1 also reads as "0".
  c.NotCreateDeskIcon = ReadText(document, "NotCreateDeskIcon", L"0");
  c.IsUserNewKernel_ = ReadText(document, "IsUserNewKernel", L"0");
  c.IsPackAllCEF_ = ReadText(document, "IsPackAllCEF", L"0");
  // Built from the document, not the record, so a login_url that came from url_switch does not get
  // into json_text and is not saved with it.
  c.json_text = utils::StyledJsonText(document);
}

bool DecodeInstalledText(std::string_view text, Json::Value* document) {
  std::string plain;
  if (!utils::DecryptText(text, &plain, false)) return false;
  // The zero bytes that filled the last cipher block are no part of the JSON.
  const size_t end = plain.find_last_not_of('\0');
  // Text that is empty or all zero bytes gives npos and shrinks to nothing; without that case, end
  // + 1 would only happen to wrap to 0.
  plain.resize(end == std::string::npos ? 0 : end + 1);
  return utils::ParseJsonText(plain, document);
}

}  // namespace config_document
