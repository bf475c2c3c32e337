/*
 * Compares the project's JSON writer and parser with two references run on the same input:
 * jsoncpp's stream writer for compact text, and std::istringstream for numbers. The expected
 * results are computed during the test and not written down, so they follow the library and
 * runtime in use. Texts must agree byte for byte and doubles bit for bit.
 */
#include "utils/json_text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// What jsoncpp's own stream writer makes of |value| with the settings the
// client's compact texts are defined by.
std::string StreamWriterText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

TEST(JsonTextTest, CompactTextIsTheStreamWritersByteForByte) {
  // "z" is added before "a", but jsoncpp keeps members sorted by name, so "a" comes first in the
  // text.
  Json::Value nested(Json::objectValue);
  nested["z"] = Json::Value(Json::arrayValue);
  nested["a"]["deep"][0] = Json::Value(Json::objectValue);
  nested["a"]["deep"][1] = Json::Value(Json::arrayValue);
  nested["a"]["deep"][2] = "x";
  Json::Value control;
  // The literal has 19 characters and its closing null is the 20th, so the string holds one null
  // inside and one at its end.
  control = std::string("nul\0bell\x07 esc\x1b del\x7f", 20);
  Json::Value mixed(Json::arrayValue);
  // The smallest 64-bit integer is written as a subtraction, since its digits without the sign do
  // not fit a signed type.
  for (const Json::Value& item : {Json::Value(), Json::Value(true), Json::Value(false), Json::Value(0),
                                  Json::Value(-1), Json::Value(Json::Int64(-9223372036854775807ll - 1)),
                                  Json::Value(Json::UInt64(18446744073709551615ull)), Json::Value(0.1),
                                  Json::Value(1e300), Json::Value(-2.5), Json::Value(3.0), Json::Value(1e-7)}) {
    mixed.append(item);
  }
  Json::Value environment(Json::objectValue);
  environment["version"] = "1.0.2.3";
  environment["app"] = "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x8e\xae";
  environment["channel"] = "quote\" back\\ slash/ tab\t cr\r lf\n ff\f bs\b";
  environment["t2"] = Json::Int64(1700000000);

  const Json::Value kCases[] = {Json::Value(),       Json::Value(Json::objectValue), Json::Value(Json::arrayValue),
                                Json::Value(""),     Json::Value(42u),               nested,
                                control,             mixed,                          environment};
  for (const Json::Value& value : kCases) {
    const std::string expected = StreamWriterText(value);
    SCOPED_TRACE(expected);
    EXPECT_EQ(utils::CompactJsonText(value), expected);
  }
}

// Numbers are read as the runtime's string stream would read the token: the
// same bits, and refused where the stream fails (overflow).
TEST(JsonTextTest, NumbersReadAsTheStringStreamReadsThem) {
  // The list mixes rounding cases, such as 9007199254740993.0, which lies halfway between two
  // doubles, with overflow, tiny values and unfinished exponents like "1e+".
  const char* const kNumbers[] = {"0.1",  "1.",    "-0.0",  "1e5",   "2.5E-3", "1e+2", "1e308", "1e309",
                                  "-1e309", "1e-400", "4.9e-324", "123456789012345678901234567890",
                                  "-9223372036854775809", "0.30000000000000004", "9007199254740993.0",
                                  "-.5",  "1.e5",  "1e",    "1e+",   "-1E-"};
  for (const char* number : kNumbers) {
    SCOPED_TRACE(number);
    std::istringstream stream(number);
    double expected = 0;
    const bool streamReads = static_cast<bool>(stream >> expected);
    Json::Value document;
    const std::string text = std::string("[") + number + "]";
    // The stream decides whether a token is valid, so the parser must fail exactly where it does.
    ASSERT_EQ(utils::ParseJsonText(text, &document), streamReads);
    if (!streamReads) continue;
    ASSERT_TRUE(document[0].isDouble());
    const double read = document[0].asDouble();
    // Comparing bytes tells -0.0 from 0.0, which == would call equal.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read << " vs " << expected;
  }
}

}  // namespace
