// JSON text in and out through jsoncpp, with its exceptions kept inside.
#pragma once

#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace utils {

// Parses a UTF-8 JSON text (comments allowed). False, with |out| untouched,
// for malformed or too deeply nested text and for anything but white space
// and comments after the root value (a NUL byte included).
bool ParseJsonText(std::string_view text, Json::Value* out);

// jsoncpp's styled form: three-space indentation, one member per line,
// members in ascending key order, a final line break.
std::string StyledJsonText(const Json::Value& value);

// jsoncpp's compact stream form with UTF-8 kept: no white space, members in
// ascending key order, bytes from 0x80 up as they are (only quotes,
// backslashes and control characters escaped), no final line break; made
// in a string, without streams.
std::string CompactJsonText(const Json::Value& value);

}  // namespace utils
