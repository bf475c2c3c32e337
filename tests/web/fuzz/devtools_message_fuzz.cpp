// libFuzzer target for the protocol message parser and the other texts the
// engine reads from Chromium or a page. Property: an accepted message,
// written back as a command, parses to the same id and session; decoded
// Base64 survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/webview/devtools_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  devtools::Message message;
  std::string error;
  if (devtools::ParseMessage(text, &message, &error)) {
    if (message.id > 0) {
      const std::string again = devtools::BuildCommand(message.id, "X.y", message.result, message.session_id);
      devtools::Message back;
      if (!devtools::ParseMessage(again, &back, &error) || back.id != message.id ||
          back.session_id != message.session_id) {
        std::abort();
      }
    }
  }
  std::string name;
  std::vector<std::string> args;
  devtools::ParseCallBody(text, &name, &args);
  int port;
  std::string path;
  devtools::ParseActivePort(text, &port, &path);
  devtools::ParseStartArguments(text);
  devtools::SplitCookieText(text);
  // Decoded bytes survive a round trip (the text itself may carry unused bits).
  std::string bytes, again;
  if (devtools::Base64Decode(text, &bytes) &&
      (!devtools::Base64Decode(devtools::Base64Encode(bytes), &again) || again != bytes)) {
    std::abort();
  }
  return 0;
}
