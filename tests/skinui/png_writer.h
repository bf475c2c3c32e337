// A minimal PNG writer for the skin tests: fixtures with known pixels, and
// renderings of the framework's surfaces that anyone can open.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace skin_test {

// Format notes (PNG 1.2): signature, IHDR (8-bit RGBA), one IDAT of zlib
// data, IEND; each chunk is length, type, data and the CRC-32 of type+data.
// |rgba| holds straight (not premultiplied) pixels, row after row.
inline std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
  auto put32 = [](std::string* s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>(v >> shift));
  };
  auto chunk = [&](std::string* out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out->append(body);
    put32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  };
  std::string header;
  put32(&header, width);
  put32(&header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.append(reinterpret_cast<const char*>(rgba.data()) + static_cast<size_t>(y) * width * 4,
               static_cast<size_t>(width) * 4);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(&png, "IHDR", header);
  chunk(&png, "IDAT", packed);
  chunk(&png, "IEND", "");
  return png;
}

// Premultiplied BGRA (a DIB section's pixels) to straight RGBA.
inline std::vector<uint8_t> UnpremultiplyBgra(const uint32_t* pixels, size_t count) {
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = pixels[i];
    uint32_t a = p >> 24;
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (a != 0 && a != 255) {
      r = std::min<uint32_t>(255, r * 255 / a);
      g = std::min<uint32_t>(255, g * 255 / a);
      b = std::min<uint32_t>(255, b * 255 / a);
    }
    rgba[i * 4] = static_cast<uint8_t>(r);
    rgba[i * 4 + 1] = static_cast<uint8_t>(g);
    rgba[i * 4 + 2] = static_cast<uint8_t>(b);
    rgba[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  return rgba;
}

}  // namespace skin_test
