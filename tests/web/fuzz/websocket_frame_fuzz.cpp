// libFuzzer target for the WebSocket frame reader, built natively by
// run_native.sh. Property: however the same bytes are split into reads, the
// reader yields the same messages and ends the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/webview/devtools_wire.h"

namespace {

std::vector<std::string> ReadAll(const uint8_t* data, size_t size, size_t chunk) {
  devtools::FrameReader reader(1 << 16);
  std::vector<std::string> out;
  for (size_t pos = 0; pos < size; pos += chunk) {
    reader.Feed(reinterpret_cast<const char*>(data) + pos, std::min(chunk, size - pos));
    std::string payload;
    devtools::FrameReader::Result result;
    while ((result = reader.Next(&payload)) != devtools::FrameReader::Result::kNeedMore) {
      out.push_back(std::to_string(static_cast<int>(result)) + ":" + payload);
      if (result == devtools::FrameReader::Result::kClose || result == devtools::FrameReader::Result::kError) {
        return out;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> whole = ReadAll(data, size, size ? size : 1);
  const size_t chunk = size ? 1 + data[0] % 7 : 1;
  if (ReadAll(data, size, chunk) != whole) std::abort();
  return 0;
}
