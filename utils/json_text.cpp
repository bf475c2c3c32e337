/*
 * Reads JSON text through jsoncpp and writes values back in an indented or a compact form. Parsing
 * fills a local value that moves to the caller only after success. For the compact form,
 * AppendCompact recurses through arrays and objects and appends each piece to one shared string,
 * while AppendQuoted escapes both string values and member names.
 */
#include "utils/json_text.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace utils {

bool ParseJsonText(std::string_view text, Json::Value* out) {
  if (!out) return false;
  // jsoncpp reads a NUL as the end of the text, which would let anything
  // after one through; no JSON text holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return false;
  Json::CharReaderBuilder builder;
  // Without this setting the reader stops after the root value and ignores the rest; with it, a
  // text such as {} x fails.
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    // jsoncpp throws when the nesting passes its stack limit.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
  } catch (const std::exception&) {
    // Nesting that is too deep is reported like other malformed text, and |out| has not been
    // touched yet.
    return false;
  }
  *out = std::move(value);
  return true;
}

std::string StyledJsonText(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

namespace {

void AppendQuoted(const char* text, size_t length, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += '"';
  for (const char* c = text; c != text + length; ++c) {
    // Where char is signed, bytes from 0x80 up would be negative and fall into the
    // control-character branch; as unsigned values they pass through and UTF-8 sequences stay
    // whole.
    const unsigned char byte = static_cast<unsigned char>(*c);
    switch (byte) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (byte < 0x20) {
          *out += "\\u00";
          *out += kHex[byte >> 4];
          *out += kHex[byte & 15];
        } else {
          *out += static_cast<char>(byte);
        }
    }
  }
  *out += '"';
}

// Each level of nesting in |value| costs one more level of recursion here.
void AppendCompact(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue: *out += "null"; break;
    // asInt would throw for a number outside the int range, so the widest integer type is read
    // instead.
    case Json::intValue: *out += Json::valueToString(value.asLargestInt()); break;
    case Json::uintValue: *out += Json::valueToString(value.asLargestUInt()); break;
    case Json::realValue: *out += Json::valueToString(value.asDouble()); break;
    case Json::booleanValue: *out += value.asBool() ? "true" : "false"; break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // getString gives both ends of the stored text, so the length does not depend on a
      // terminator.
      if (value.getString(&begin, &end)) AppendQuoted(begin, static_cast<size_t>(end - begin), out);
      break;
    }
    case Json::arrayValue: {
      *out += '[';
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i > 0) *out += ',';
        AppendCompact(value[i], out);
      }
      *out += ']';
      break;
    }
    case Json::objectValue: {
      *out += '{';
      bool first = true;
      for (const std::string& name : value.getMemberNames()) {
        if (!first) *out += ',';
        first = false;
        AppendQuoted(name.data(), name.size(), out);
        *out += ':';
        AppendCompact(value[name], out);
      }
      *out += '}';
      break;
    }
  }
}

}  // namespace

std::string CompactJsonText(const Json::Value& value) {
  std::string out;
  AppendCompact(value, &out);
  return out;
}

}  // namespace utils
