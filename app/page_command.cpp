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

}  // namespace page_command
