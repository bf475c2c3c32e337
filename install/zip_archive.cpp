/*
 * Maps a zip file read-only, lists its entries and decodes them into a caller's buffer or into
 * files, up to unpacking a whole archive below a folder. Open fills the entry list, whose header
 * pointers lead into the mapped view; later calls parse an entry's header again from there, find
 * its data with zip_format and hand both to a decoder. No entry can be reached until Open
 * succeeds, and Close ends the life of the pointers. ExtractZipArchive drives the whole path:
 * open, resolve the destination, check each name, then make a folder or extract a file.
 */
#include "install/zip_archive.h"


#include <algorithm>

#include "base/logging.h"
#include "base/string_util.h"
#include "install/archive_path.h"
#include "install/zip_format.h"
#include "utils/utils.h"

namespace {

using zip_format::ByteSpan;
using zip_format::CentralHeader;

std::wstring ParentOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring FullPath(const wchar_t* path) {
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
  // A result of MAX_PATH or more means that the buffer was too small, and 0 that the call failed;
  // the path is then used as given.
  if (length == 0 || length >= MAX_PATH) return path;
  return std::wstring(buffer, length);
}

std::wstring EntryName(const CentralHeader& header) {
  // A flag bit of the entry picks the decoding. The result is a copy that does not depend on the
  // mapped bytes.
  std::wstring name = (header.flags & zip_format::kFlagUtf8Name) ? base::Utf8ToWide(header.name)
                                                                 : base::AnsiToWide(header.name);
  if (name.size() > MAX_PATH) name.resize(MAX_PATH);
  return name;
}

}  // namespace

bool ZipArchive::Open(const std::wstring& path) {
  // Closing first means that a failed Open leaves the archive closed, even if another file was
  // open before.
  Close();
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LOG(Error) << "ZipArchive::Open, file not found: " << path;
    return false;
  }
  // Sharing only for reading makes Windows refuse to open the file for writing or deletion while
  // this handle lives, so the headers checked below can be parsed again later.
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file.IsValid() || !::GetFileSizeEx(file.Get(), &size)) {
    LOG(Error) << "ZipArchive::Open, open failed: " << path << " error=" << ::GetLastError();
    return false;
  }
  // The smallest archive is its 22-byte end record; a 32-bit process cannot
  // map what does not fit its address space.
  if (size.QuadPart < static_cast<LONGLONG>(zip_format::kEndRecordSize) ||
      static_cast<uint64_t>(size.QuadPart) > SIZE_MAX / 2) {
    LOG(Error) << "ZipArchive::Open, bad file size " << size.QuadPart << ": " << path;
    return false;
  }
  base::ScopedKernelHandle mapping(
      ::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  ScopedMappedView view(mapping.IsValid()
                            ? ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0)
                            : nullptr);
  if (!view.IsValid()) {
    LOG(Error) << "ZipArchive::Open, map failed: " << path << " error=" << ::GetLastError();
    return false;
  }
  ByteSpan archive{static_cast<const uint8_t*>(view.Get()), static_cast<size_t>(size.QuadPart)};
  zip_format::EndRecord end;
  if (!zip_format::FindEndRecord(archive, &end)) {
    LOG(Error) << "ZipArchive::Open, no usable end record: " << path;
    return false;
  }
  std::vector<ZipEntry> entries;
  // The count is a 16-bit field, so this reserves at most 65535 entries whatever the file says.
  entries.reserve(end.entries_total);
  size_t offset = end.directory_offset;
  for (unsigned i = 0; i < end.entries_total; ++i) {
    CentralHeader header;
    if (!zip_format::ReadCentralHeader(archive, offset, &header)) {
      LOG(Error) << "ZipArchive::Open, bad central header " << i << ": " << path;
      return false;
    }
    entries.push_back(ZipEntry{archive.data + offset, EntryName(header)});
    // Headers lie back to back: one with a 5-byte name and no extra field or comment takes 46 + 5
    // = 51 bytes, and the next starts there.
    offset += header.total_size;
  }
  // The opened state is stored only now, after every header passed; an earlier return lets the
  // local handles clean up. Moving the view does not move the mapped memory, so the pointers in
  // entries and end_record_ stay good.
  file_ = std::move(file);
  mapping_ = std::move(mapping);
  view_ = std::move(view);
  file_size_ = static_cast<uint64_t>(size.QuadPart);
  end_record_ = archive.data + end.position;
  entries_ = std::move(entries);
  state_ = State::kOpen;
  return true;
}

void ZipArchive::Close() {
  // Entry pointers lead into the view, so they go before it is unmapped; then the handles close in
  // reverse order of opening.
  entries_.clear();
  end_record_ = nullptr;
  file_size_ = 0;
  view_.Close();
  mapping_.Close();
  file_.Close();
  state_ = State::kClosed;
}

namespace {

// Entry headers were checked when the archive was opened, so reading one
// again from the same mapping cannot fail.
CentralHeader HeaderOf(const uint8_t* view, uint64_t view_size, const ZipEntry& entry) {
  ByteSpan archive{view, static_cast<size_t>(view_size)};
  CentralHeader header;
  // The entry keeps a pointer; subtracting the start of the view gives back the offset that
  // ReadCentralHeader takes.
  zip_format::ReadCentralHeader(archive, static_cast<size_t>(entry.header - view), &header);
  return header;
}

}  // namespace

bool ZipArchive::IsDirectory(size_t index) const {
  // A closed archive has no entries, so this test also keeps the code below from using a null
  // view.
  if (index >= entries_.size()) return false;
  auto view = static_cast<const uint8_t*>(view_.Get());
  return zip_format::IsDirectory(HeaderOf(view, file_size_, entries_[index]));
}

uint32_t ZipArchive::GetUncompressedSize(size_t index) const {
  if (index >= entries_.size()) return 0;
  auto view = static_cast<const uint8_t*>(view_.Get());
  return HeaderOf(view, file_size_, entries_[index]).uncompressed_size;
}

std::optional<size_t> ZipArchive::FindEntry(std::wstring_view name) const {
  if (!IsOpen()) return std::nullopt;
  std::wstring wanted(name);
  std::replace(wanted.begin(), wanted.end(), L'\\', L'/');
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::wstring& candidate = entries_[i].name;
    // Ordinal comparison folds case without regard to the user's locale. Names of unequal length
    // cannot match, so they are ruled out first without a call.
    if (candidate.size() == wanted.size() &&
        ::CompareStringOrdinal(candidate.c_str(), static_cast<int>(candidate.size()),
                               wanted.c_str(), static_cast<int>(wanted.size()),
                               TRUE) == CSTR_EQUAL) {
      return i;
    }
  }
  return std::nullopt;
}

bool ZipArchive::ReadEntry(size_t index, void* buffer, size_t buffer_size) const {
  if (!IsOpen() || index >= entries_.size() || !buffer) return false;
  auto view = static_cast<const uint8_t*>(view_.Get());
  ByteSpan archive{view, static_cast<size_t>(file_size_)};
  CentralHeader header = HeaderOf(view, file_size_, entries_[index]);
  if (zip_format::IsDirectory(header) || buffer_size < header.uncompressed_size) return false;
  ByteSpan data;
  if (!zip_format::LocateEntryData(archive, header, &data)) {
    LOG(Error) << "ZipArchive::ReadEntry, data outside the archive: " << entries_[index].name;
    return false;
  }
  // DecodeEntry wants the exact size, so the entry's own is passed: with a 100-byte buffer and a
  // 60-byte entry only the first 60 bytes are written. It works with a decoder of its own, which
  // lets this method stay const. A failure can leave part of the output in the buffer, since the
  // CRC is compared last.
  zip_format::DecodeResult result = zip_format::DecodeEntry(
      header, data, static_cast<uint8_t*>(buffer), header.uncompressed_size);
  if (result != zip_format::DecodeResult::kOk) {
    LOG(Error) << "ZipArchive::ReadEntry, " << zip_format::DecodeResultText(result) << ": "
               << entries_[index].name;
    return false;
  }
  return true;
}

namespace {

// Decodes into one writable mapping of the entry's size, made and filled
// view by view: a freshly touched page of a large view costs far more than
// one of a small view.
bool FillThroughMapping(HANDLE file, const CentralHeader& header, ByteSpan data,
                        zip_format::EntryDecoder* decoder, const std::wstring& path) {
  const uint64_t size = header.uncompressed_size;
  // The mapping sets the file to its final length.
  base::ScopedKernelHandle mapping(::CreateFileMappingW(
      file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr));
  if (!mapping.IsValid()) {
    LOG(Error) << "ZipArchive::ExtractFile, map failed: " << path << " error=" << ::GetLastError();
    return false;
  }
  zip_format::DecodeResult result = decoder->Begin(header, data);
  // A 9 MiB entry takes views of 4, 4 and 1 MiB, each starting at a multiple of 4 MiB and so at an
  // offset MapViewOfFile accepts. The view is unmapped at the end of each pass, and the decoder
  // carries its position on to the next.
  for (uint64_t offset = 0; result == zip_format::DecodeResult::kOk && offset < size;) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(ZipArchive::kOutputViewBytes, size - offset));
    ScopedMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32),
                                          static_cast<DWORD>(offset), length));
    if (!view.IsValid()) {
      LOG(Error) << "ZipArchive::ExtractFile, map failed: " << path << " error=" << ::GetLastError();
      return false;
    }
    result = decoder->Next(static_cast<uint8_t*>(const_cast<void*>(view.Get())), length);
    offset += length;
  }
  // Full views alone do not prove a good entry; Finish still has to check the end of the stream
  // and the CRC.
  if (result == zip_format::DecodeResult::kOk) result = decoder->Finish();
  if (result != zip_format::DecodeResult::kOk) {
    LOG(Error) << "ZipArchive::ExtractFile, " << zip_format::DecodeResultText(result) << ": "
               << path;
    return false;
  }
  return true;
}

// MS-DOS times carry no zone: they are the local time of whoever packed.
void StampDosTime(HANDLE file, const CentralHeader& header) {
  // A date that does not convert, such as one with month 0, leaves the file with the time it got
  // when it was written.
  FILETIME local, utc;
  if (::DosDateTimeToFileTime(header.dos_date, header.dos_time, &local) &&
      ::LocalFileTimeToFileTime(&local, &utc)) {
    ::SetFileTime(file, nullptr, nullptr, &utc);
  }
}

}  // namespace

bool ZipArchive::ExtractFile(size_t index, const std::wstring& path) {
  if (!IsOpen() || index >= entries_.size()) return false;
  auto view = static_cast<const uint8_t*>(view_.Get());
  ByteSpan archive{view, static_cast<size_t>(file_size_)};
  CentralHeader header = HeaderOf(view, file_size_, entries_[index]);
  // Checked before anything is created, so an encrypted entry leaves an existing file at path
  // untouched.
  if (header.flags & zip_format::kFlagEncrypted) {
    LOG(Error) << "ZipArchive::ExtractFile, encrypted entry: " << path;
    return false;
  }
  std::wstring parent = ParentOf(path);
  if (!parent.empty() && !utils::CreateDirectoryTree(parent)) {
    LOG(Error) << "ZipArchive::ExtractFile, create folder failed: " << parent;
    return false;
  }
  // CREATE_ALWAYS empties an existing file at once, so a later failure loses its old content too.
  // Read access is needed as well as write, because a PAGE_READWRITE mapping demands both.
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
  if (!file.IsValid()) {
    LOG(Error) << "ZipArchive::ExtractFile, create failed: " << path
               << " error=" << ::GetLastError();
    return false;
  }
  // CreateFileMappingW fails for an empty file when the requested size is 0, so an entry without
  // bytes must stop here.
  if (header.uncompressed_size == 0) return true;
  ByteSpan data;
  bool ok = zip_format::LocateEntryData(archive, header, &data);
  if (!ok) {
    LOG(Error) << "ZipArchive::ExtractFile, data outside the archive: " << path;
  } else {
    ok = FillThroughMapping(file.Get(), header, data, &decoder_, path);
  }
  if (ok) StampDosTime(file.Get(), header);
  // The file was opened without sharing, so DeleteFileW would fail while this handle is open. The
  // output mapping already ended with FillThroughMapping.
  file.Close();
  if (!ok) ::DeleteFileW(path.c_str());
  return ok;
}

HRESULT ExtractZipArchive(const wchar_t* zip_path, const wchar_t* dest_dir) {
  if (!zip_path || !*zip_path || !dest_dir || !*dest_dir) return E_INVALIDARG;
  ZipArchive archive;
  if (!archive.Open(zip_path)) return E_FAIL;
  std::wstring dest = FullPath(dest_dir);
  if (!utils::CreateDirectoryTree(dest)) {
    LOG(Error) << "ExtractZipArchive, create destination failed: " << dest;
    return E_FAIL;
  }
  if (dest.back() != L'\\') dest += L'\\';
  bool failed = false;
  for (size_t i = 0; i < archive.entries().size(); ++i) {
    const std::wstring& name = archive.entries()[i].name;
    bool directory = archive.IsDirectory(i);
    // After a failure files are skipped but folders are still made: if a.txt fails before "sub/"
    // and b.txt, sub appears, b.txt does not, and the result is E_FAIL. Files written earlier
    // stay.
    if (!directory && failed) continue;
    std::wstring relative;
    // Names come from the archive, so each is turned into a relative path before it is joined to
    // dest. A refused name marks the run as failed, even for a folder.
    if (!archive_path::MakeRelativePath(name, &relative)) {
      LOG(Error) << "ExtractZipArchive, entry name refused: " << name;
      failed = true;
      continue;
    }
    std::wstring path = dest + relative;
    // Trailing backslashes are cut, but not past the length of dest, so the separator that ends
    // dest itself is kept.
    if (directory) {
      while (path.size() > dest.size() && path.back() == L'\\') path.pop_back();
    }
    if (!archive_path::FitsPathLimits(path, directory)) {
      LOG(Error) << "ExtractZipArchive, path too long: " << path;
      failed = true;
      continue;
    }
    if (directory) {
      if (!utils::CreateDirectoryTree(path)) {
        LOG(Error) << "ExtractZipArchive, create folder failed: " << path;
      }
    } else if (!archive.ExtractFile(i, path)) {
      failed = true;
    }
  }
  return failed ? E_FAIL : S_OK;
}
