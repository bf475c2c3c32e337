// libFuzzer target for the browser pipe's message splitter, built natively by
// run_native.sh. Properties: however the same bytes are split into reads, the
// splitter yields the same messages; nothing it keeps or hands out is over
// its bounds; what it recovers of a dropped message never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/webview/devtools_wire.h"

namespace {

constexpr size_t kLimit = 512;

std::vector<std::string> ReadAll(const uint8_t* data, size_t size, size_t chunk) {
  devtools::PipeReader reader(kLimit);
  std::vector<std::string> out;
  for (size_t pos = 0; pos < size; pos += chunk) {
    reader.Feed(reinterpret_cast<const char*>(data) + pos, std::min(chunk, size - pos));
    std::string payload;
    devtools::PipeReader::Result result;
    while ((result = reader.Next(&payload)) != devtools::PipeReader::Result::kNeedMore) {
      if (result == devtools::PipeReader::Result::kOversized) {
        if (payload.size() > devtools::PipeReader::kKeep || reader.tail().size() > devtools::PipeReader::kKeep ||
            reader.dropped_size() <= kLimit) {
          std::abort();
        }
        devtools::Message message;
        devtools::RecoverOversized(payload, reader.tail(), &message);
        out.push_back("dropped:" + std::to_string(reader.dropped_size()) + ":" + message.method);
      } else {
        if (payload.size() > kLimit) std::abort();
        out.push_back(payload);
      }
    }
    if (reader.partial_size() > size) std::abort();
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
