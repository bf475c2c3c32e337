/*
 * Parses zip records out of a byte span and decodes stored or deflated entries. A reader finds the
 * end record, walks the central headers from its directory offset, and locates an entry's data
 * through its local header. EntryDecoder then turns those bytes into output: Begin picks the
 * method and resets the state, Next fills the pieces in order, Finish checks the end and the
 * CRC-32. DecodeEntry runs that sequence for a single buffer.
 */
#include "install/zip_format.h"

#include <zlib.h>

#include "install/crc32.h"

#include <algorithm>
#include <cstring>

namespace zip_format {
namespace {

// Fields are little-endian and may sit at odd addresses, so they are put together byte by byte: 50
// 4b gives 0x4b50.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
  // Each byte is widened first: as an int, a top byte of 0x80 or more shifted by 24 would reach
  // the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a span of |size| bytes,
// written so that no sum can wrap.
bool Fits(size_t size, size_t offset, size_t length) {
  // With size 100, offset 90 and length 20 the room is 10, so the test fails. The offset is tested
  // first to keep the subtraction from wrapping.
  return offset <= size && length <= size - offset;
}

// Output is decoded in slices of this size and each slice is checksummed
// while it is still in the cache; one pass over a large file would read every
// byte back from memory.
constexpr size_t kSliceSize = 256 * 1024;

}  // namespace

bool FindEndRecord(ByteSpan archive, EndRecord* out) {
  if (archive.size < kEndRecordSize) return false;
  size_t limit = std::min(kEndRecordSearchLimit, archive.size);
  const uint8_t* found = nullptr;
  // Starting at 22 leaves room for the whole fixed record at p, so the field reads below stay
  // inside the span.
  for (size_t distance = kEndRecordSize; distance <= limit; ++distance) {
    const uint8_t* p = archive.data + archive.size - distance;
    if (Read32(p) == kEndRecordSignature) {
      found = p;
      break;
    }
  }
  if (!found) return false;
  EndRecord record;
  record.position = static_cast<size_t>(found - archive.data);
  record.disk = Read16(found + 4);
  record.directory_disk = Read16(found + 6);
  record.entries_on_disk = Read16(found + 8);
  record.entries_total = Read16(found + 10);
  record.directory_size = Read32(found + 12);
  record.directory_offset = Read32(found + 16);
  record.comment_length = Read16(found + 20);
  if (record.disk != 0 || record.entries_on_disk != record.entries_total) return false;
  *out = record;
  return true;
}

bool ReadCentralHeader(ByteSpan archive, size_t offset, CentralHeader* out) {
  // The fixed part must fit before its lengths can be read; the whole header is then tested again.
  // Three 16-bit lengths add at most 196605 bytes, so total cannot overflow.
  if (!Fits(archive.size, offset, kCentralHeaderSize)) return false;
  const uint8_t* p = archive.data + offset;
  if (Read32(p) != kCentralHeaderSignature) return false;
  size_t name_length = Read16(p + 28);
  size_t extra_length = Read16(p + 30);
  size_t comment_length = Read16(p + 32);
  size_t total = kCentralHeaderSize + name_length + extra_length + comment_length;
  if (!Fits(archive.size, offset, total)) return false;
  CentralHeader header;
  header.flags = Read16(p + 8);
  header.method = Read16(p + 10);
  header.dos_time = Read16(p + 12);
  header.dos_date = Read16(p + 14);
  header.crc32 = Read32(p + 16);
  header.compressed_size = Read32(p + 20);
  header.uncompressed_size = Read32(p + 24);
  header.external_attributes = Read32(p + 38);
  header.local_header_offset = Read32(p + 42);
  // The name points into the span and is good only as long as those bytes are.
  header.name = std::string_view(reinterpret_cast<const char*>(p + kCentralHeaderSize), name_length);
  header.total_size = total;
  *out = header;
  return true;
}

bool LocateEntryData(ByteSpan archive, const CentralHeader& header, ByteSpan* data) {
  size_t local = header.local_header_offset;
  if (!Fits(archive.size, local, kLocalHeaderSize)) return false;
  const uint8_t* p = archive.data + local;
  // The lengths come from the local header: at 1000, with an 8-byte name and a 20-byte extra
  // field, the data start at 1000 + 30 + 8 + 20 = 1058.
  size_t start = local + kLocalHeaderSize + Read16(p + 26) + Read16(p + 28);
  if (!Fits(archive.size, start, header.compressed_size)) return false;
  data->data = archive.data + start;
  data->size = header.compressed_size;
  return true;
}

DecodeResult DecodeEntry(const CentralHeader& header, ByteSpan data, uint8_t* out,
                         size_t out_size) {
  EntryDecoder decoder;
  DecodeResult result = decoder.Begin(header, data);
  if (result != DecodeResult::kOk) return result;
  if (out_size != header.uncompressed_size) return DecodeResult::kSizeMismatch;
  result = decoder.Next(out, out_size);
  return result == DecodeResult::kOk ? decoder.Finish() : result;
}

// Keeps zlib's types out of the header. The ready flag lets inflateEnd run only on a stream that
// was set up.
struct EntryDecoder::Inflater {
  z_stream stream = {};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

EntryDecoder::EntryDecoder() = default;
// Has to follow the definition of Inflater, because unique_ptr needs the complete type to delete
// it.
EntryDecoder::~EntryDecoder() = default;

DecodeResult EntryDecoder::Begin(const CentralHeader& header, ByteSpan data) {
  method_ = header.method;
  expected_crc_ = header.crc32;
  remaining_ = header.uncompressed_size;
  data_ = data;
  consumed_ = 0;
  crc_ = 0;
  stream_ended_ = false;
  state_ = DecodeResult::kOk;
  if (header.flags & kFlagEncrypted) {
    state_ = DecodeResult::kEncrypted;
  } else if (method_ == kMethodStored) {
    if (data.size != header.uncompressed_size) state_ = DecodeResult::kSizeMismatch;
  } else if (method_ == kMethodDeflate) {
    // Format notes (APPNOTE 4.4.5, RFC 1951): method 8 is a raw deflate
    // stream without zlib header or trailer.
    if (!inflater_) inflater_ = std::make_unique<Inflater>();
    z_stream& stream = inflater_->stream;
    if (!inflater_->ready) {
      // Negative window bits ask zlib for a raw stream. If the setup fails, ready stays false and
      // the next deflated entry tries again.
      inflater_->ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
    } else if (inflateReset(&stream) != Z_OK) {
      state_ = DecodeResult::kCorrupt;
    }
    if (!inflater_->ready) state_ = DecodeResult::kCorrupt;
    stream.next_in = const_cast<Bytef*>(data.data);
    stream.avail_in = static_cast<uInt>(data.size);  // sizes come from 32-bit fields
  } else {
    state_ = DecodeResult::kUnsupportedMethod;
  }
  return state_;
}

DecodeResult EntryDecoder::Next(uint8_t* out, size_t size) {
  if (state_ != DecodeResult::kOk) return state_;
  if (size > remaining_) return state_ = DecodeResult::kSizeMismatch;
  state_ = method_ == kMethodStored ? CopyStored(out, size) : Inflate(out, size);
  return state_;
}

DecodeResult EntryDecoder::CopyStored(uint8_t* out, size_t size) {
  // Begin required as much input as declared output, and Next caps size at remaining_, so the copy
  // stays inside data_.
  const uint8_t* in = data_.data + consumed_;
  uint32_t sum = crc_;
  for (size_t done = 0; done < size;) {
    size_t slice = std::min(kSliceSize, size - done);
    std::memcpy(out + done, in + done, slice);
    sum = crc32_fast::Update(sum, out + done, slice);
    done += slice;
  }
  crc_ = sum;
  consumed_ += size;
  remaining_ -= static_cast<uint32_t>(size);
  return DecodeResult::kOk;
}

DecodeResult EntryDecoder::Inflate(uint8_t* out, size_t size) {
  z_stream& stream = inflater_->stream;
  uint32_t sum = crc_;
  size_t done = 0;
  DecodeResult result = DecodeResult::kOk;
  while (done < size) {
    if (stream_ended_) {
      result = DecodeResult::kSizeMismatch;  // the stream ended before the declared size
      break;
    }
    size_t slice = std::min(kSliceSize, size - done);
    stream.next_out = out + done;
    stream.avail_out = static_cast<uInt>(slice);
    // inflate advances next_in itself, so each call resumes where the last one stopped, across
    // pieces too.
    int status = inflate(&stream, Z_NO_FLUSH);
    size_t produced = slice - stream.avail_out;
    sum = crc32_fast::Update(sum, out + done, produced);
    done += produced;
    // If the stream ends at byte 80 of a declared 100, the next pass reports kSizeMismatch; if it
    // ends with the last byte, the loop is simply done. All input was handed over in Begin, so a
    // call that produces nothing cannot get further, and the test below keeps it from looping
    // forever.
    if (status == Z_STREAM_END) {
      stream_ended_ = true;
    } else if (status != Z_OK || produced == 0) {
      result = DecodeResult::kCorrupt;
      break;
    }
  }
  crc_ = sum;
  remaining_ -= static_cast<uint32_t>(done);
  return result;
}

DecodeResult EntryDecoder::Finish() {
  if (state_ != DecodeResult::kOk) return state_;
  if (remaining_ != 0) return state_ = DecodeResult::kSizeMismatch;
  if (method_ == kMethodDeflate && !stream_ended_) {
    // All declared bytes are there; the stream must end now. One spare byte
    // tells "ends here" from "has more", without touching the output.
    z_stream& stream = inflater_->stream;
    uint8_t spare = 0;
    stream.next_out = &spare;
    stream.avail_out = 1;
    if (inflate(&stream, Z_NO_FLUSH) != Z_STREAM_END) {
      // A filled spare byte means more output than declared; an unfilled one means that the stream
      // broke off or is invalid.
      return state_ = stream.avail_out == 0 ? DecodeResult::kSizeMismatch : DecodeResult::kCorrupt;
    }
  }
  // By now the output is already written, so on a mismatch the caller has to discard it, as
  // ExtractFile does by deleting the file.
  if (crc_ != expected_crc_) state_ = DecodeResult::kCrcMismatch;
  return state_;
}

const char* DecodeResultText(DecodeResult result) {
  switch (result) {
    case DecodeResult::kOk:
      return "ok";
    case DecodeResult::kEncrypted:
      return "encrypted";
    case DecodeResult::kUnsupportedMethod:
      return "unsupported method";
    case DecodeResult::kSizeMismatch:
      return "size mismatch";
    case DecodeResult::kCorrupt:
      return "corrupt data";
    case DecodeResult::kCrcMismatch:
      return "crc mismatch";
  }
  return "unknown";
}

}  // namespace zip_format
