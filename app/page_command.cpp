/*
 * Splits a page's JSON text into a command name and its data, reads single members out of that
 * data, and checks registry key paths segment by segment. Parse comes first; DataText works on the
 * data it hands over. The functions share no state, so calls on separate values do not affect each
 * other.
 */
#include "app/page_command.h"

#include <json/json.h>

#include <cstring>

#include "utils/json_text.h"

namespace page_command {

ParseResult Parse(std::string_view text, std::string* name, Json::Value* data) {
  Json::Value root;
  if (!utils::ParseJsonText(text, &root)) return ParseResult::kNotJson;
  // Only an object has members; asking any other value for one would throw.
  if (!root.isObject()) return ParseResult::kIncomplete;
  // On a non-const value this lookup inserts a missing member as null, so absent and null look
  // alike below. Inserting "data" leaves the cmd reference valid.
  const Json::Value& cmd = root["cmd"];
  const Json::Value& value = root["data"];
  if (cmd.isNull() || value.isNull()) return ParseResult::kIncomplete;
  if (!cmd.isString()) return ParseResult::kCmdNotString;
  *name = cmd.asString();
  *data = value;
  return ParseResult::kOk;
}

bool DataText(const Json::Value& data, const char* member, std::string* utf8) {
  if (!data.isObject()) return false;
  const Json::Value* found = data.find(member, member + std::strlen(member));
  if (!found || found->isNull()) return false;
  if (utf8) *utf8 = found->isString() ? found->asString() : std::string();
  return true;
}

namespace {

bool SameAsciiFolded(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Segments after the second are checked only for form. With family Foo, software/foo/Bar ends with
// index 3 and passes; Software alone ends with index 1 and fails; a trailing separator fails on
// the empty segment behind it.
bool IsFamilyRegistryKey(std::wstring_view subkey, std::wstring_view family) {
  if (family.empty()) return false;
  size_t index = 0;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < subkey.size() && subkey[end] != L'\\' && subkey[end] != L'/') ++end;
    const std::wstring_view segment = subkey.substr(start, end - start);
    if (segment.empty() || segment == L"." || segment == L"..") return false;
    for (wchar_t c : segment) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    if (index == 0 && !SameAsciiFolded(segment, L"Software")) return false;
    if (index == 1 && !SameAsciiFolded(segment, family)) return false;
    ++index;
    if (end >= subkey.size()) break;
    start = end + 1;
  }
  return index >= 2;
}

}  // namespace page_command
