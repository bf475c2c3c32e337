// libFuzzer target for the installed configuration: Base64 text, Blowfish
// decipherment, JSON, GameConfig fields (app/config_document.h), built
// natively by tests/install/fuzz/run_fuzz.sh. The input is taken twice: as
// the text of an installed file, and as the document inside a valid one (so
// the fuzzer reaches the JSON and field stages, which random cipher text
// never does). Whatever reads as a configuration has to survive being written
// back: enciphered again and read, it gives the same fields and the same
// document text.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config_document.h"
#include "utils/text_cipher.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameDocumentFields(const GameConfig& a, const GameConfig& b) {
  return a.login_url == b.login_url && a.info_version == b.info_version &&
         a.kefu_page_url == b.kefu_page_url && a.index_page_url == b.index_page_url &&
         a.charge_url_format == b.charge_url_format && a.site_url_format == b.site_url_format &&
         a.uninst_open_url == b.uninst_open_url && a.pop_tray_url == b.pop_tray_url &&
         a.startmenu_no_uninst == b.startmenu_no_uninst && a.tray_icon_tip == b.tray_icon_tip &&
         a.pattern_str == b.pattern_str && a.silence_inst == b.silence_inst &&
         a.run_after_silence_inst == b.run_after_silence_inst && a.install_tray == b.install_tray &&
         a.delay_install_extra_days == b.delay_install_extra_days &&
         a.install_open_text == b.install_open_text &&
         a.install_open_select == b.install_open_select &&
         a.install_show_close == b.install_show_close && a.pepflashplayer == b.pepflashplayer &&
         a.exit_when_close_playwnd == b.exit_when_close_playwnd &&
         a.NotCreateDeskIcon == b.NotCreateDeskIcon && a.IsUserNewKernel_ == b.IsUserNewKernel_ &&
         a.IsPackAllCEF_ == b.IsPackAllCEF_ && a.json_text == b.json_text;
}

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    char32_t code = extra == 0 ? lead : lead & (0x7F >> (extra + 1));
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// True when every text of |value| (member names included) is UTF-8: the
// texts a configuration is made of. Other bytes are read, but how they are
// replaced may differ between the first read and the written-back one.
bool TextsAreUtf8(const Json::Value& value) {
  if (value.isString()) return IsUtf8(value.asString());
  if (value.isArray()) {
    for (const Json::Value& item : value) {
      if (!TextsAreUtf8(item)) return false;
    }
  }
  if (value.isObject()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!IsUtf8(it.name()) || !TextsAreUtf8(*it)) return false;
    }
  }
  return true;
}

// Reads |text| as an installed file; when it is one, writes the record back
// the way the installer does and checks that it reads back the same.
void ReadAndWriteBack(const std::string& text) {
  Json::Value document;
  if (!config_document::DecodeInstalledText(text, &document)) return;
  if (!TextsAreUtf8(document)) {
    GameConfig read;
    config_document::ReadDocument(document, L"", &read);
    return;
  }
  GameConfig read;
  config_document::ReadDocument(document, L"", &read);
  std::string written;
  Check(utils::EncryptText(read.json_text, &written, false));
  Json::Value again;
  Check(config_document::DecodeInstalledText(written, &again));
  GameConfig reread;
  config_document::ReadDocument(again, L"", &reread);
  Check(SameDocumentFields(read, reread));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ReadAndWriteBack(input);
  std::string enciphered;
  if (utils::EncryptText(input, &enciphered, false)) {
    // Every enciphered text is one Base64 line that deciphers to the input
    // and its zero fill.
    std::string plain;
    Check(utils::DecryptText(enciphered, &plain, false));
    Check(plain.size() % 8 == 0 && plain.compare(0, input.size(), input) == 0 &&
          plain.find_first_not_of('\0', input.size()) == std::string::npos);
    ReadAndWriteBack(enciphered);
  }
  return 0;
}
