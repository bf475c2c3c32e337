// The text of a page command: a JSON object {"cmd": name, "data": value}
// sent by the pages through the bridge. Pure parsing, free of Windows, so it
// also builds natively for the fuzzer.
#pragma once

#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace page_command {

enum class ParseResult {
  kOk,
  kNotJson,        // malformed JSON (or text after the value)
  kIncomplete,     // not an object, or "cmd" or "data" missing or null
  kCmdNotString,   // "cmd" is there but no JSON string
};

// Parses the UTF-8 |text|. On kOk, |name| is the command's UTF-8 name and
// |data| a copy of "data"; otherwise both are untouched. Never throws.
ParseResult Parse(std::string_view text, std::string* name, Json::Value* data);

// Whether |data| is an object with a non-null member |member|; |utf8|
// (optional) gets its text, empty when the member is no JSON string.
bool DataText(const Json::Value& data, const char* member, std::string* utf8 = nullptr);

// Whether a page may write under the HKEY_CURRENT_USER subkey |subkey|: it
// must be "Software\\<family>" or below it, compared without regard to ASCII
// case after "/" is read as "\\", with no empty, "." or ".." segment (the
// registry takes neither as a way up, but nothing of ours needs them) and no
// control character.
bool IsFamilyRegistryKey(std::wstring_view subkey, std::wstring_view family);

}  // namespace page_command
