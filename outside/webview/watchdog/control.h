// The engine's requests to the watchdog itself, carried on the protocol link
// beside the browser's messages: one flat JSON object
//   {"id":N,"method":"Nq.<name>","params":{"key":value,...}}
// whose params are strings, integers or booleans. Answers go back in the
// protocol's own form, {"id":N,"result":{...}} or {"id":N,"error":{...}}, so
// the engine waits for them like for any command.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace watchdog {

struct Control {
  int64_t id = 0;
  std::string method;
  std::map<std::string, std::string> strings;
  std::map<std::string, int64_t> numbers;  // booleans as 0 and 1

  int64_t Number(const std::string& key, int64_t fallback = 0) const {
    const auto found = numbers.find(key);
    return found == numbers.end() ? fallback : found->second;
  }
  std::string String(const std::string& key) const {
    const auto found = strings.find(key);
    return found == strings.end() ? std::string() : found->second;
  }
};

// False for anything but the form above.
bool ParseControl(const std::string& text, Control* control);

std::string ControlResult(int64_t id, const std::string& result_members);
std::string ControlError(int64_t id, const std::string& message);

}  // namespace watchdog
