// Extraction speed of ExtractZipArchive, in MB/s of output, for a stored and
// a deflated archive of the same files, beside what the machine does with the
// same bytes in the same run:
//   memcpy and raw zlib inflate into memory (no file at all);
//   the floor of the design: the same bytes copied, or inflated, into fresh
//   files through one writable mapping each, filled view by view with the
//   extractor's view size;
//   plain WriteFile of the same bytes.
// Goal: extraction >= 0.9 x the floor, for both methods. Each figure is
// min / median / max over kRuns runs. "--views" adds the copy floor for a
// range of view sizes, the measurement the extractor's view size rests on.
//
// The archives are written here in a temp folder (no zip tool runs under
// Wine) and deleted at the end.
#include <windows.h>
#include <shellapi.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "install/zip_archive.h"

namespace {

constexpr size_t kFileCount = 16;
constexpr size_t kFileSize = 16u << 20;  // 256 MiB in all
constexpr int kRuns = 5;

struct Member {
  std::string name;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> deflated;
  uint32_t crc = 0;
};

// Text-like data with stretches of noise, so that deflate finds both long and
// short matches and some literals, as in a package of DLLs and skins.
std::vector<uint8_t> MakeContent(uint32_t seed) {
  static const char* const kWords[] = {"window", "control", "layout", "button", "image",
                                       "frame",  "engine",  "texture", "0x7f3a", "render"};
  std::vector<uint8_t> out;
  out.reserve(kFileSize);
  uint32_t n = seed;
  auto next = [&n] { return n = n * 1664525u + 1013904223u; };
  while (out.size() < kFileSize) {
    if (next() % 64 == 0) {
      for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(next() >> 24));
    } else {
      const char* word = kWords[(next() >> 8) % 10];
      out.insert(out.end(), word, word + std::strlen(word));
      out.push_back(static_cast<uint8_t>(" \n\t;"[(next() >> 12) % 4]));
    }
  }
  out.resize(kFileSize);
  return out;
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& raw) {
  z_stream stream = {};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void Put16(std::string* s, uint16_t v) { s->append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string* s, uint32_t v) { s->append(reinterpret_cast<const char*>(&v), 4); }

// A plain single-disk zip (little-endian host assumed, as on every Windows).
bool WriteZip(const std::wstring& path, const std::vector<Member>& members, bool deflated) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string central;
  uint32_t offset = 0;
  bool ok = true;
  auto write = [&](const void* data, size_t size) {
    DWORD written = 0;
    ok = ok && ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
    offset += static_cast<uint32_t>(size);
  };
  for (const Member& m : members) {
    const std::vector<uint8_t>& data = deflated ? m.deflated : m.raw;
    uint16_t method = deflated ? 8 : 0;
    std::string local;
    Put32(&local, 0x04034b50);
    Put16(&local, 20);
    Put16(&local, 0);
    Put16(&local, method);
    Put16(&local, 0);       // time
    Put16(&local, 0x5321);  // date 2021-09-01
    Put32(&local, m.crc);
    Put32(&local, static_cast<uint32_t>(data.size()));
    Put32(&local, static_cast<uint32_t>(m.raw.size()));
    Put16(&local, static_cast<uint16_t>(m.name.size()));
    Put16(&local, 0);
    local += m.name;

    Put32(&central, 0x02014b50);
    Put16(&central, 20);
    central.append(local, 4, 26);  // version needed .. extra length
    Put16(&central, 0);            // comment
    Put16(&central, 0);            // disk
    Put16(&central, 0);            // internal attributes
    Put32(&central, 0);            // external attributes
    Put32(&central, offset);
    central += m.name;

    write(local.data(), local.size());
    write(data.data(), data.size());
  }
  std::string end;
  Put32(&end, 0x06054b50);
  Put16(&end, 0);
  Put16(&end, 0);
  Put16(&end, static_cast<uint16_t>(members.size()));
  Put16(&end, static_cast<uint16_t>(members.size()));
  Put32(&end, static_cast<uint32_t>(central.size()));
  Put32(&end, offset);
  Put16(&end, 0);
  write(central.data(), central.size());
  write(end.data(), end.size());
  ::CloseHandle(file);
  return ok;
}

// The output side of an extraction alone: a new file of the final size,
// one mapping, filled view by view by |fill(view, offset, length)|.
template <class Fill>
bool WriteThroughMapping(const std::wstring& path, size_t size, size_t view_bytes, Fill fill) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
  bool ok = mapping != nullptr;
  for (size_t offset = 0; ok && offset < size; offset += view_bytes) {
    size_t length = std::min(view_bytes, size - offset);
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, static_cast<DWORD>(offset), length);
    ok = view && fill(static_cast<uint8_t*>(view), offset, length);
    if (view) ::UnmapViewOfFile(view);
  }
  if (mapping) ::CloseHandle(mapping);
  ::CloseHandle(file);
  return ok;
}

bool CopyFloor(const std::wstring& out, const std::vector<Member>& members, size_t view_bytes) {
  ::CreateDirectoryW(out.c_str(), nullptr);
  for (size_t i = 0; i < members.size(); ++i) {
    const std::vector<uint8_t>& raw = members[i].raw;
    if (!WriteThroughMapping(out + L"\\f" + std::to_wstring(i), raw.size(), view_bytes,
                             [&](uint8_t* view, size_t offset, size_t length) {
                               std::memcpy(view, raw.data() + offset, length);
                               return true;
                             })) {
      return false;
    }
  }
  return true;
}

bool InflateFloor(const std::wstring& out, const std::vector<Member>& members, size_t view_bytes) {
  ::CreateDirectoryW(out.c_str(), nullptr);
  z_stream stream = {};
  inflateInit2(&stream, -MAX_WBITS);
  bool ok = true;
  for (size_t i = 0; ok && i < members.size(); ++i) {
    const Member& m = members[i];
    inflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(m.deflated.data());
    stream.avail_in = static_cast<uInt>(m.deflated.size());
    ok = WriteThroughMapping(out + L"\\f" + std::to_wstring(i), m.raw.size(), view_bytes,
                             [&](uint8_t* view, size_t, size_t length) {
                               stream.next_out = view;
                               stream.avail_out = static_cast<uInt>(length);
                               int status = inflate(&stream, Z_NO_FLUSH);
                               return (status == Z_OK || status == Z_STREAM_END) && stream.avail_out == 0;
                             });
  }
  inflateEnd(&stream);
  return ok;
}

// The input side alone: every page of the archive read once through a
// read-only mapping of the whole file, as the extractor reads it.
bool TouchThroughMapping(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  ::GetFileSizeEx(file, &size);
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  auto view = static_cast<const volatile uint8_t*>(mapping ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr);
  unsigned sum = 0;
  for (LONGLONG at = 0; view && at < size.QuadPart; at += 4096) sum += view[at];
  if (view) ::UnmapViewOfFile(const_cast<uint8_t*>(view));
  if (mapping) ::CloseHandle(mapping);
  ::CloseHandle(file);
  return view != nullptr && sum != 1;
}

bool PlainWriteFile(const std::wstring& out, const std::vector<Member>& members) {
  ::CreateDirectoryW(out.c_str(), nullptr);
  for (size_t i = 0; i < members.size(); ++i) {
    HANDLE file = ::CreateFileW((out + L"\\f" + std::to_wstring(i)).c_str(), GENERIC_WRITE, 0,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, members[i].raw.data(), static_cast<DWORD>(members[i].raw.size()),
                          &written, nullptr) &&
              written == members[i].raw.size();
    ::CloseHandle(file);
    if (!ok) return false;
  }
  return true;
}

void RemoveTree(const std::wstring& dir) {
  std::wstring from = dir + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  ::SHFileOperationW(&op);
}

struct Figure {
  double min = 0, median = 0, max = 0;
};

Figure Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Figure{values.front(), values[values.size() / 2], values.back()};
}

// kRuns rounds; each round times every one of |works| once, in order, with
// |prepare| untimed before each, so that a change in the machine's load
// falls on all of them alike. Seconds per work and round; empty on failure.
std::vector<std::vector<double>> MeasureRounds(const std::function<void()>& prepare,
                                               const std::vector<std::function<bool()>>& works) {
  std::vector<std::vector<double>> times(works.size());
  for (int round = 0; round < kRuns; ++round) {
    for (size_t i = 0; i < works.size(); ++i) {
      prepare();
      auto t0 = std::chrono::steady_clock::now();
      if (!works[i]()) return {};
      times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  return times;
}

// Per round, how fast |extract| went against |floor|: floor time / extract time.
Figure Ratios(const std::vector<double>& floor, const std::vector<double>& extract) {
  std::vector<double> ratios;
  for (size_t i = 0; i < floor.size(); ++i) ratios.push_back(floor[i] / extract[i]);
  return Summarise(ratios);
}

// Throughput in MB/s: the best run gives the max, the worst the min.
void Print(const char* name, double mb, const Figure& f, const char* note = "") {
  std::printf("%-34s %7.0f / %7.0f / %7.0f MB/s%s\n", name, mb / f.max, mb / f.median, mb / f.min, note);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool views_sweep = argc > 1 && std::wstring(argv[1]) == L"--views";
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"nq_zip_bench";
  RemoveTree(dir);
  ::CreateDirectoryW(dir.c_str(), nullptr);

  std::printf("preparing %zu files of %zu MiB...\n", kFileCount, kFileSize >> 20);
  std::vector<Member> members(kFileCount);
  size_t total = 0, packed = 0;
  for (size_t i = 0; i < kFileCount; ++i) {
    Member& m = members[i];
    m.name = "data/file" + std::to_string(i) + ".bin";
    m.raw = MakeContent(static_cast<uint32_t>(i * 7919 + 1));
    m.deflated = RawDeflate(m.raw);
    m.crc = static_cast<uint32_t>(crc32(0, m.raw.data(), static_cast<uInt>(m.raw.size())));
    total += m.raw.size();
    packed += m.deflated.size();
  }
  const std::wstring stored_zip = dir + L"\\stored.zip";
  const std::wstring deflate_zip = dir + L"\\deflate.zip";
  const std::wstring out = dir + L"\\out";
  if (!WriteZip(stored_zip, members, false) || !WriteZip(deflate_zip, members, true)) {
    std::printf("cannot write the archives in %ls\n", dir.c_str());
    return 1;
  }

  // Touched beforehand, so that no page fault is timed in the memory baselines.
  std::vector<uint8_t> target(total);
  std::memset(target.data(), 1, target.size());
  auto nothing = [] {};
  auto clear = [&] { RemoveTree(out); };
  const size_t view = ZipArchive::kOutputViewBytes;
  auto copy_all = [&] {
    size_t at = 0;
    for (const Member& m : members) {
      std::memcpy(target.data() + at, m.raw.data(), m.raw.size());
      at += m.raw.size();
    }
    return true;
  };
  auto inflate_all = [&] {
    for (const Member& m : members) {
      z_stream stream = {};
      inflateInit2(&stream, -MAX_WBITS);
      stream.next_in = const_cast<Bytef*>(m.deflated.data());
      stream.avail_in = static_cast<uInt>(m.deflated.size());
      stream.next_out = target.data();
      stream.avail_out = static_cast<uInt>(m.raw.size());
      int status = inflate(&stream, Z_FINISH);
      inflateEnd(&stream);
      if (status != Z_STREAM_END) return false;
    }
    return true;
  };
  auto crc_all = [&] {
    uLong sum = 0;
    for (const Member& m : members) sum += crc32(0, m.raw.data(), static_cast<uInt>(m.raw.size()));
    return sum != 1;
  };
  const auto memory = MeasureRounds(nothing, {copy_all, inflate_all, crc_all});
  const auto files = MeasureRounds(clear, {
      [&] { return CopyFloor(out, members, view); },
      [&] { return ExtractZipArchive(stored_zip.c_str(), out.c_str()) == S_OK; },
      [&] { return InflateFloor(out, members, view); },
      [&] { return ExtractZipArchive(deflate_zip.c_str(), out.c_str()) == S_OK; },
      [&] { return PlainWriteFile(out, members); },
      [&] { return TouchThroughMapping(stored_zip); },
  });
  std::vector<size_t> sweep_sizes;
  std::vector<std::function<bool()>> sweep_works;
  if (views_sweep) {
    for (size_t bytes : {256u << 10, 1u << 20, 2u << 20, 4u << 20, 8u << 20, 16u << 20, 64u << 20}) {
      sweep_sizes.push_back(bytes);
      sweep_works.push_back([&, bytes] { return CopyFloor(out, members, bytes); });
    }
  }
  const auto sweep = MeasureRounds(clear, sweep_works);
  RemoveTree(dir);
  if (memory.empty() || files.empty() || (views_sweep && sweep.empty())) {
    std::printf("a run failed\n");
    return 1;
  }

  const double mb = total / 1e6;
  std::printf("%.0f MB in %zu files, deflated to %.0f MB; output views of %zu KiB\n", mb, kFileCount,
              packed / 1e6, view >> 10);
  std::printf("%-34s %7s / %7s / %7s       (%d rounds)\n", "", "min", "median", "max", kRuns);
  Print("memcpy", mb, Summarise(memory[0]));
  Print("raw zlib inflate into memory", mb, Summarise(memory[1]));
  Print("zlib crc32 in memory", mb, Summarise(memory[2]));
  Print("plain WriteFile", mb, Summarise(files[4]));
  Print("reading the stored archive's mapping", mb, Summarise(files[5]));
  Print("floor: copy into mapping views", mb, Summarise(files[0]));
  Print("floor: inflate into mapping views", mb, Summarise(files[2]));
  Print("ExtractZipArchive, stored", mb, Summarise(files[1]));
  Print("ExtractZipArchive, deflate", mb, Summarise(files[3]));
  const Figure stored = Ratios(files[0], files[1]);
  const Figure deflated = Ratios(files[2], files[3]);
  std::printf("stored  / its floor, per round: %.2f / %.2f / %.2f (goal >= 0.90)\n", stored.min,
              stored.median, stored.max);
  std::printf("deflate / its floor, per round: %.2f / %.2f / %.2f (goal >= 0.90)\n", deflated.min,
              deflated.median, deflated.max);
  for (size_t i = 0; i < sweep_sizes.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof(name), "copy floor, %zu KiB views", sweep_sizes[i] >> 10);
    Print(name, mb, Summarise(sweep[i]));
  }
  return 0;
}
