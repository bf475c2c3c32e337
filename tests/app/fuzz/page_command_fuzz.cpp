// libFuzzer target for the page command text (app/page_command.h), built
// natively by tests/install/fuzz/run_fuzz.sh. Pages are outside input: any
// text must be refused or accepted without a crash or an exception, an
// accepted one has a name and data, and asking the data for the members the
// commands read never fails.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/page_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string name = "untouched";
  Json::Value value;
  const page_command::ParseResult result = page_command::Parse(text, &name, &value);
  if (result != page_command::ParseResult::kOk) {
    if (name != "untouched" || !value.isNull()) std::abort();
    return 0;
  }
  if (value.isNull()) std::abort();
  static const char* const kMembers[] = {"url", "token", "expires", "node", "subnode",
                                         "key", "value", "option"};
  for (const char* member : kMembers) {
    std::string member_text = "x";
    const bool present = page_command::DataText(value, member, &member_text);
    if (!present && member_text != "x") std::abort();
    if (present && value[member].isString() && member_text != value[member].asString()) std::abort();
  }
  return 0;
}
