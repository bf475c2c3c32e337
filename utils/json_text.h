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

}  // namespace utils
