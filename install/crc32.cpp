#include "install/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define NQ_CRC32_FOLD 1
#endif

namespace crc32_fast {
namespace {

#ifdef NQ_CRC32_FOLD

bool HasCarrylessMultiply() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

// Written as macros: helper functions would not take on the target.
#define NQ_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
// a * k, the high and low halves apart, ^ next: one folding step.
#define NQ_FOLD(a, k, next)                                                                   \
  _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), \
                next)

// Folds 64 bytes at a time in four lanes, then the lanes and any 16-byte
// blocks into one, and reduces that to 32 bits (Barrett). |size| is at least
// 64 and a multiple of 16; |crc| is the inverted running value. The
// constants are powers of x modulo the polynomial (and the Barrett
// quotient), from "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009, for the bit-reflected CRC-32.
__attribute__((target("pclmul,sse4.1"))) uint32_t Fold(const uint8_t* data, size_t size, uint32_t crc) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = _mm_xor_si128(NQ_LOAD(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = NQ_LOAD(data + 16), x3 = NQ_LOAD(data + 32), x4 = NQ_LOAD(data + 48);
  data += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; size >= 64; data += 64, size -= 64) {
    x1 = NQ_FOLD(x1, k, NQ_LOAD(data));
    x2 = NQ_FOLD(x2, k, NQ_LOAD(data + 16));
    x3 = NQ_FOLD(x3, k, NQ_LOAD(data + 32));
    x4 = NQ_FOLD(x4, k, NQ_LOAD(data + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = NQ_FOLD(x1, k, x2);
  x1 = NQ_FOLD(x1, k, x3);
  x1 = NQ_FOLD(x1, k, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = NQ_FOLD(x1, k, NQ_LOAD(data));

  // 128 bits to 64, then to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  // Barrett reduction.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
#undef NQ_FOLD
#undef NQ_LOAD
}

#endif  // NQ_CRC32_FOLD

// zlib takes a 32-bit length; our sizes come from 32-bit fields, but a
// caller's buffer may be larger.
uint32_t Zlib(uint32_t crc, const uint8_t* data, size_t size) {
  uLong sum = crc;
  while (size > 0) {
    uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    sum = crc32(sum, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(sum);
}

}  // namespace

uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef NQ_CRC32_FOLD
  static const bool fold = HasCarrylessMultiply();
  if (fold && size >= 64) {
    const size_t bulk = size & ~static_cast<size_t>(15);
    crc = ~Fold(data, bulk, ~crc);
    data += bulk;
    size -= bulk;
  }
#endif
  return Zlib(crc, data, size);
}

}  // namespace crc32_fast
