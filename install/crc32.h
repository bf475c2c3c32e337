// CRC-32 as zip uses it (the reflected polynomial 0xEDB88320, zlib's crc32):
// carry-less multiply folding where the processor has it, zlib otherwise.
// Under Wine the checksum was a third of the cost of extracting a stored
// entry with zlib's table code; folding makes it a small fraction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crc32_fast {

// The CRC-32 of |size| more bytes after a running value |crc| (0 to start),
// exactly as zlib's crc32(crc, data, size).
uint32_t Update(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace crc32_fast
