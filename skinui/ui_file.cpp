// The process-wide resource settings of the skinned UI and the lookup of skin
// files: executable resources, the resource folder, the skin archive (open or
// by path) and finally the name as a path.
#include <windows.h>

#include <memory>
#include <string>

#include "base/scoped_handle.h"
#include "install/zip_archive.h"
#include "skinui/ui_manager.h"

namespace SkinUI {

namespace {

// Touched only on the UI thread.
struct Resources {
  HINSTANCE instance = nullptr;
  // Either empty or ending in a backslash, so a file name can be appended directly.
  std::wstring folder;
  std::wstring archive_name;
  bool keep_open = false;
  std::unique_ptr<ZipArchive> archive;  // held open when keep_open
};

// Created on first use and never deleted, so the references handed out stay valid until the
// process ends, even while other statics are being destroyed.
Resources& GetResources() {
  static Resources* resources = new Resources();
  return *resources;
}

bool IsDecimal(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// Copies a resource out of the module. The locked memory belongs to the loaded module and needs no
// release; out is assigned only after the size checks have passed.
FileLookup FromResource(const std::wstring& name, const wchar_t* restype, size_t max_size,
                        std::vector<uint8_t>* out) {
  HMODULE module = GetResources().instance;
  // "101" becomes the integer id 101, while "logo" is passed as a string name. That pointer refers
  // to name's own buffer, so it holds only during this call.
  const wchar_t* id = IsDecimal(name) ? MAKEINTRESOURCEW(_wtoi(name.c_str())) : name.c_str();
  HRSRC info = ::FindResourceW(module, id, restype);
  if (!info) return FileLookup::kNotInFolder;
  DWORD size = ::SizeofResource(module, info);
  HGLOBAL handle = ::LoadResource(module, info);
  const void* data = handle ? ::LockResource(handle) : nullptr;
  if (!data) return FileLookup::kShortRead;
  if (size == 0) return FileLookup::kEmpty;
  if (size > max_size) return FileLookup::kTooLarge;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->assign(bytes, bytes + size);
  return FileLookup::kOk;
}

// Reads the whole file into a local buffer and swaps it into out at the end, so a failed read
// leaves the caller's bytes as they were.
FileLookup FromFile(const std::wstring& path, size_t max_size, std::vector<uint8_t>* out) {
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return FileLookup::kNotInFolder;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.Get(), &size)) return FileLookup::kShortRead;
  if (size.QuadPart == 0) return FileLookup::kEmpty;
  // Checked before the buffer is allocated, so an oversized file costs no memory; a file of
  // exactly max_size bytes still passes.
  if (static_cast<unsigned long long>(size.QuadPart) > max_size) return FileLookup::kTooLarge;
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    return FileLookup::kShortRead;
  }
  out->swap(bytes);
  return FileLookup::kOk;
}

FileLookup FromArchive(const ZipArchive& archive, const std::wstring& name, size_t max_size,
                       std::vector<uint8_t>* out) {
  std::optional<size_t> index = archive.FindEntry(name);
  if (!index || archive.IsDirectory(*index)) return FileLookup::kNotInArchive;
  uint32_t size = archive.GetUncompressedSize(*index);
  if (size == 0) return FileLookup::kEmpty;
  if (size > max_size) return FileLookup::kTooLarge;
  std::vector<uint8_t> bytes(size);
  if (!archive.ReadEntry(*index, bytes.data(), bytes.size())) return FileLookup::kArchiveUnreadable;
  out->swap(bytes);
  return FileLookup::kOk;
}

}  // namespace

const wchar_t* FileLookupMessage(FileLookup result) {
  switch (result) {
    case FileLookup::kOk:
      return L"";
    case FileLookup::kNotInFolder:
      return L"Error opening file";
    case FileLookup::kNotInArchive:
      return L"Error opening zip file";
    case FileLookup::kArchiveUnreadable:
      return L"Could not unzip file";
    case FileLookup::kEmpty:
      return L"File is empty";
    case FileLookup::kTooLarge:
      return L"File too large";
    case FileLookup::kShortRead:
      return L"Could not read file";
  }
  return L"";
}

void CUIManager::SetInstance(HINSTANCE instance) { GetResources().instance = instance; }

HINSTANCE CUIManager::GetInstance() { return GetResources().instance; }

void CUIManager::SetResourceFolder(const std::wstring& folder) {
  std::wstring& stored = GetResources().folder;
  stored = folder;
  // "C:\skin" is stored as "C:\skin\". An empty folder stays empty, so relative names then resolve
  // against the current directory.
  if (!stored.empty() && stored.back() != L'\\') stored.push_back(L'\\');
}

const std::wstring& CUIManager::GetResourceFolder() { return GetResources().folder; }

// Repeating the current settings changes nothing and keeps the open archive. The path is built
// from the folder as it stands now, so for an archive that is kept open SetResourceFolder has to
// come first. If opening fails, the name stays and LoadFile tries to open the archive at each
// lookup.
void CUIManager::SetSkinArchive(const std::wstring& name, bool keep_open) {
  Resources& r = GetResources();
  if (name == r.archive_name && keep_open == r.keep_open) return;
  r.archive.reset();
  r.archive_name = name;
  r.keep_open = keep_open;
  if (keep_open && !name.empty()) {
    auto archive = std::make_unique<ZipArchive>();
    if (archive->Open(r.folder + name)) r.archive = std::move(archive);
  }
}

// Writes the buffer to a temporary file and opens that as an ordinary archive. While such an
// archive is open, further calls return true without looking at data; ResetResources or a
// different SetSkinArchive drops it first.
bool CUIManager::SetSkinArchiveMemory(const uint8_t* data, size_t size) {
  Resources& r = GetResources();
  if (r.archive_name == L"membuffer" && r.archive) return true;
  wchar_t temp[MAX_PATH] = {};
  if (!::GetTempPathW(MAX_PATH, temp)) return false;
  std::wstring path = std::wstring(temp) + L"skinui_membuffer_" +
                      std::to_wstring(::GetCurrentProcessId()) + L".zip";
  {
    // Opened with no sharing, so the inner block has to close the handle before ZipArchive opens
    // the same path.
    base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.Get(), data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
      return false;
    }
  }
  auto archive = std::make_unique<ZipArchive>();
  if (!archive->Open(path)) return false;
  // The settings change only after the new archive has opened, so a failure leaves the previous
  // one in use.
  r.archive = std::move(archive);
  r.archive_name = L"membuffer";
  r.keep_open = true;
  return true;
}

const std::wstring& CUIManager::GetSkinArchive() { return GetResources().archive_name; }

bool CUIManager::IsSkinArchiveOpen() { return GetResources().archive != nullptr; }

// The module instance survives the reset.
void CUIManager::ResetResources() {
  Resources& r = GetResources();
  r.archive.reset();
  r.archive_name.clear();
  r.keep_open = false;
  r.folder.clear();
}

// Picks one source: a resource when restype is given, otherwise the folder when no archive is
// named, otherwise the archive. The folder is not searched while an archive is set.
FileLookup CUIManager::LoadFile(const std::wstring& name, const wchar_t* restype, size_t max_size,
                                std::vector<uint8_t>* out) {
  if (name.empty()) return FileLookup::kNotInFolder;
  Resources& r = GetResources();
  FileLookup result;
  if (restype && *restype) {
    result = FromResource(name, restype, max_size, out);
  } else if (r.archive_name.empty()) {
    result = FromFile(r.folder + name, max_size, out);
  } else if (r.archive) {
    result = FromArchive(*r.archive, name, max_size, out);
  } else {
    // An archive that was not kept open is opened for this one lookup.
    ZipArchive archive;
    result = archive.Open(r.folder + r.archive_name)
                 ? FromArchive(archive, name, max_size, out)
                 : FileLookup::kArchiveUnreadable;
  }
  // The file was found in these cases, so the search ends: an empty or oversized skin file is not
  // replaced by another file of the same name.
  if (result == FileLookup::kOk || result == FileLookup::kEmpty || result == FileLookup::kTooLarge) {
    return result;
  }
  // Absolute paths (and names missing elsewhere) are tried as they stand.
  if (FromFile(name, max_size, out) == FileLookup::kOk) return FileLookup::kOk;
  // Reports the failure of the first source, not that of the fallback.
  return result;
}

}  // namespace SkinUI
