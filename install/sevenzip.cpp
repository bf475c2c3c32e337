/*
 * Keeps one 7z.dll module per process behind a lock and drives it through a whole extraction.
 * Load7zLibrary has to succeed first; Extract7zArchive then creates an archive object, opens it on
 * a file stream and hands the library a callback object that writes the items to disk. A failure
 * on the way is logged and becomes -1, and the reference-counted pointers release whatever was
 * created up to that point.
 */
#include "install/sevenzip.h"

#include <windows.h>
#include <shlobj.h>

#include <mutex>

#include "base/logging.h"
#include "telemetry/product_info.h"
#include "base/scoped_handle.h"
#include "install/sevenzip_abi.h"
#include "install/sevenzip_callbacks.h"

namespace {

// Guards Module(). The mutex is not recursive, so code that holds it must not call Load7zLibrary
// or FindCreateObject.
std::mutex& ModuleLock() {
  static std::mutex lock;
  return lock;
}

// Loaded once, released only when the process ends.
base::ScopedModule& Module() {
  static base::ScopedModule module;
  return module;
}

sevenzip::CreateObjectFunc FindCreateObject() {
  std::lock_guard<std::mutex> hold(ModuleLock());
  if (!Module().IsValid()) return nullptr;
  // The pointer is used after the lock is gone; that works because a loaded module is not replaced
  // or freed before the process ends.
  return reinterpret_cast<sevenzip::CreateObjectFunc>(
      ::GetProcAddress(Module().Get(), "CreateObject"));
}

std::wstring FullDirectory(const std::wstring& dir) {
  wchar_t buffer[MAX_PATH];
  // With too small a buffer the call returns the size it needs, so a length of MAX_PATH or more
  // means there is no usable text and |dir| is kept as given. Trailing backslashes are then cut,
  // except in a root such as "C:\", whose three characters are all needed.
  DWORD length = ::GetFullPathNameW(dir.c_str(), MAX_PATH, buffer, nullptr);
  std::wstring full = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : dir;
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

bool MakeDirectoryTree(const std::wstring& dir) {
  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    // The result is judged by what exists now, not by the creation's return code: a directory made
    // meanwhile by another process counts, a file of that name does not.
    attributes = ::GetFileAttributesW(dir.c_str());
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool Load7zLibrary(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(ModuleLock());
  if (Module().IsValid()) return true;
  // Checked again as it is loaded: the file the caller approved may have
  // been swapped since. Anything 7z.dll needs is looked for beside it.
  HMODULE module = LoadVerifiedLibrary(path);
  // The last error must be read before any other call can change it; it separates a refused
  // publisher from an ordinary load failure.
  if (!module && ::GetLastError() == static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED)) {
    LOG(Error) << "Load7zLibrary, publisher check failed: " << path
               << " reason=" << PublisherCheckFailureText();
    return false;
  }
  if (!module) {
    LOG(Error) << "Load7zLibrary, load failed: " << path << " error=" << ::GetLastError();
    return false;
  }
  Module().Reset(module);
  return true;
}

int Extract7zArchive(const std::wstring& archive_path, const std::wstring& dest_dir,
                     I7zExtractListener* listener) {
  std::wstring dest = FullDirectory(dest_dir);
  if (dest.empty() || !MakeDirectoryTree(dest)) {
    LOG(Error) << "Extract7zArchive, create destination failed: " << dest;
    return -1;
  }
  sevenzip::CreateObjectFunc create_object = FindCreateObject();
  if (!create_object) {
    LOG(Error) << "Extract7zArchive, no 7z.dll with CreateObject loaded";
    return -1;
  }
  base::ComPtr<sevenzip::IInArchive> archive;
  HRESULT hr = create_object(&sevenzip::kClsid7zFormat, &sevenzip::kIidInArchive,
                             archive.ReceiveVoid());
  if (FAILED(hr) || !archive) {
    LOG(Error) << "Extract7zArchive, CreateObject failed: " << hr;
    return -1;
  }

  base::ComPtr<sevenzip::IInStream> in_stream;
  // The plain pointer is kept because Open is not part of IInStream; in_stream owns the object and
  // frees it on every return.
  auto* file = new CInFileStream();
  *in_stream.Receive() = file;
  if (!file->Open(archive_path)) {
    LOG(Error) << "Extract7zArchive, open failed: " << archive_path << " error=" << ::GetLastError();
    return -1;
  }
  base::ComPtr<sevenzip::IArchiveOpenCallback> open_callback;
  *open_callback.Receive() = new CArchiveOpenCallback();
  hr = archive->Open(in_stream.Get(), nullptr, open_callback.Get());
  // Compared with S_OK, not tested with FAILED: 7-Zip answers S_FALSE, a success code, for a file
  // that is not of the format.
  if (hr != S_OK) {
    LOG(Error) << "Extract7zArchive, not a readable 7z archive: " << archive_path << " hr=" << hr;
    return -1;
  }

  // Stays valid as long as extract_callback holds the object, which is why error_count can still
  // be read after the extraction.
  auto* extract = new CArchiveExtractCallback(archive.Get(), dest, listener);
  base::ComPtr<sevenzip::IArchiveExtractCallback> extract_callback;
  *extract_callback.Receive() = extract;
  hr = archive->Extract(nullptr, sevenzip::kAllItems, 0, extract_callback.Get());
  // Closed before the result is looked at, so it happens after a failure as well.
  archive->Close();
  if (hr != S_OK) {
    LOG(Error) << "Extract7zArchive, extract failed: " << archive_path << " hr=" << hr;
    return -1;
  }
  // Items the library reported as damaged or undecodable were deleted; the
  // package is then incomplete and must not count as unpacked.
  if (extract->error_count() > 0) {
    LOG(Error) << "Extract7zArchive, damaged items: " << extract->error_count() << " in "
               << archive_path;
    return -1;
  }
  return 0;
}
