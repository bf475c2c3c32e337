// libFuzzer target for the zip structures (install/zip_format.h) and the
// item-name check, built natively by run_fuzz.sh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "install/archive_path.h"
#include "install/crc32.h"
#include "install/zip_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zip_format;
  // The folding CRC-32 answers as zlib's does, for any length and start.
  for (size_t start : {size_t{0}, size % 7}) {
    if (crc32_fast::Update(size, data + start, size - start) !=
        static_cast<uint32_t>(crc32(size, data + start, static_cast<uInt>(size - start)))) {
      __builtin_trap();
    }
  }
  ByteSpan archive{data, size};
  EndRecord end;
  if (!FindEndRecord(archive, &end)) return 0;
  EntryDecoder decoder;  // one for every entry, as the extractor keeps it
  size_t offset = end.directory_offset;
  for (unsigned i = 0; i < end.entries_total; ++i) {
    CentralHeader header;
    if (!ReadCentralHeader(archive, offset, &header)) break;
    offset += header.total_size;
    std::wstring name(header.name.begin(), header.name.end());
    std::wstring relative;
    archive_path::MakeRelativePath(name, &relative);
    ByteSpan entry;
    // Entries claiming more than a few MiB are decoded no further here.
    if (!LocateEntryData(archive, header, &entry) || header.uncompressed_size > (4u << 20)) continue;
    std::vector<uint8_t> out(header.uncompressed_size);
    DecodeResult whole = DecodeEntry(header, entry, out.data(), out.size());

    // The extractor decodes in pieces, one per view of its output mapping:
    // any split must give the same answer and, when it succeeds, the same bytes.
    std::vector<uint8_t> pieces(out.size());
    size_t piece = 1 + (header.crc32 % 4096) * 16;
    decoder.Begin(header, entry);
    DecodeResult split = DecodeResult::kOk;
    for (size_t at = 0; split == DecodeResult::kOk && at < pieces.size(); at += piece) {
      split = decoder.Next(pieces.data() + at, std::min(piece, pieces.size() - at));
    }
    if (split == DecodeResult::kOk) split = decoder.Finish();
    if (whole != split || (whole == DecodeResult::kOk && out != pieces)) __builtin_trap();
  }
  return 0;
}
