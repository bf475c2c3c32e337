// Read before every source that sees jsoncpp (its own and its users', so
// that all agree on its types), to keep stream and locale code out of the
// client: one standard stream object brings in the C++ runtime's whole
// locale, close to a megabyte of the executable. And since the linker keeps
// every function of an object that has unwind records, jsoncpp's own stream
// entry points would bring it in even unused. What jsoncpp computes stays
// exactly as it was; only how it gets there changes:
// - its check macros throw the same exceptions with the same texts, made
//   without a string stream (every message is a plain text);
// - its readers scan a number with the same C99 strtod the runtime's stream
//   uses, under the same rules (the whole token or nothing, no overflow);
// - its writers write into a plain text sink instead of an output stream
//   (Json::writeString works as before; a standard stream can no longer be
//   handed to a jsoncpp writer, which the compiler reports);
// - <iostream>, included but unused by jsoncpp's sources, is kept out of
//   them (-D_GLIBCXX_IOSTREAM), so no standard stream is made at start.
#pragma once

#include <json/config.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <streambuf>

#define JSON_ASSERTIONS_H_INCLUDED

#define JSON_ASSERT(condition)                            \
  do {                                                    \
    if (!(condition)) {                                   \
      Json::throwLogicError("assert json failed");        \
    }                                                     \
  } while (0)

#define JSON_FAIL_MESSAGE(message)                        \
  do {                                                    \
    Json::throwLogicError(message);                       \
    abort();                                              \
  } while (0)

#define JSON_ASSERT_MESSAGE(condition, message)           \
  do {                                                    \
    if (!(condition)) {                                   \
      JSON_FAIL_MESSAGE(message);                         \
    }                                                     \
  } while (0)

namespace Json {
namespace prelude {

// Stands in for the string stream the readers build around a number token
// for one "is >> value". Like the stream, it fails unless strtod takes the
// whole text, and on overflow (an infinite result).
class NumberScan {
 public:
  explicit NumberScan(const String& text) : text_(text) {}
  NumberScan& operator>>(double& value) {
    char* end = nullptr;
    value = std::strtod(text_.c_str(), &end);
    if (end == text_.c_str() || *end != '\0') {
      value = 0.0;
      failed_ = true;
    } else if (value == std::numeric_limits<double>::infinity() ||
               value == -std::numeric_limits<double>::infinity()) {
      value = value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
      failed_ = true;
    }
    return *this;
  }
  bool operator!() const { return failed_; }

 private:
  const String& text_;
  bool failed_ = false;
};

// Stands in for jsoncpp's output stream types: collects text.
class TextSink {
 public:
  TextSink& operator<<(const String& text) {
    text_ += text;
    return *this;
  }
  TextSink& operator<<(const char* text) {
    text_ += text;
    return *this;
  }
  TextSink& operator<<(char c) {
    text_ += c;
    return *this;
  }
  // Everything |in| still holds, as an output stream takes a stream buffer.
  // Flattened: the buffer's accessors, inlined, call no stream code.
  __attribute__((flatten)) TextSink& operator<<(std::streambuf* in) {
    if (in) {
      for (int c = in->sgetc(); c != EOF; c = in->snextc()) text_ += static_cast<char>(c);
    }
    return *this;
  }
  const String& str() const { return text_; }

 private:
  String text_;
};

}  // namespace prelude
}  // namespace Json

#define IStringStream prelude::NumberScan
#define OStringStream prelude::TextSink
#define OStream prelude::TextSink
