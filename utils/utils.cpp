// Paths, known folders, registry text, versions, time, random numbers,
// resources and whole-file writes.
#include "utils/utils.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/scoped_handle.h"
#include "base/string_util.h"

namespace utils {
namespace {

// Shared by the three known-folder getters below. SHGFP_TYPE_CURRENT asks for the folder's present
// location, which the user may have moved, not its default one.
std::wstring KnownFolderPath(int csidl, const std::wstring& name, bool create) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return CombinePath(folder, name, create);
}

// Registry reads go through a buffer of this many bytes: a longer value is
// treated as unreadable rather than returned cut.
constexpr DWORD kRegReadBufferBytes = 1024;

// The version block is read into a buffer of this size; a bigger block is
// refused.
constexpr DWORD kMaxVersionBlockBytes = 8191;

}  // namespace

std::wstring CombinePath(const std::wstring& left, const std::wstring& right, bool create) {
  wchar_t joined[MAX_PATH] = {};
  // An absolute right part replaces the left: "C:\a" with "D:\b" gives "D:\b". The join also
  // resolves "." and ".." and fails when the result does not fit in MAX_PATH.
  if (!::PathCombineW(joined, left.c_str(), right.c_str())) return {};
  std::wstring path = joined;
  if (create) {
    ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // The result of the creation call is not used, because it reports an existing directory as an
    // error too. What is on disk afterwards decides.
    if (!::PathIsDirectoryW(path.c_str())) return {};
  }
  return path;
}

std::wstring GetAppDataPath(const std::wstring& name, bool create) {
  return KnownFolderPath(CSIDL_APPDATA, name, create);
}

std::wstring GetDesktopPath(const std::wstring& name, bool create) {
  return KnownFolderPath(CSIDL_DESKTOPDIRECTORY, name, create);
}

std::wstring GetProgramsPath(const std::wstring& name, bool create) {
  return KnownFolderPath(CSIDL_PROGRAMS, name, create);
}

std::wstring GetTempSubPath(const std::wstring& name, bool create) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // On success n is the length without the terminator, at most 260. A larger value is the size the
  // call would have needed, and the buffer then holds no path.
  if (n == 0 || n > MAX_PATH) return {};
  return CombinePath(temp, name, create);
}

std::wstring GetModulePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A cut path returns the full buffer size, so only a smaller count proves the path complete.
    // The buffer grows 260, 520, 1040 and so on until it fits.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // cut: the path is longer than the buffer
  }
}

std::wstring GetModuleDir(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  // A count of MAX_PATH means the path was cut, and a cut path could name the wrong directory.
  if (n == 0 || n >= MAX_PATH) return {};
  return GetDirOfPath(path);
}

std::wstring GetModuleDirPath(HMODULE module, const std::wstring& name, bool create) {
  const std::wstring dir = GetModuleDir(module);
  if (dir.empty()) return {};
  return CombinePath(dir, name, create);
}

std::wstring GetDirOfPath(const std::wstring& path) {
  if (path.size() >= MAX_PATH) return {};
  wchar_t buffer[MAX_PATH] = {};
  // copy() adds no terminator. The length check admits at most 259 characters, so the zeroed
  // buffer of 260 keeps one.
  path.copy(buffer, path.size());
  ::PathRemoveFileSpecW(buffer);
  return buffer;
}

std::wstring ReadRegText(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                         const std::wstring& default_value) {
  if (!root || subkey.empty() || value_name.empty()) return default_value;
  base::ScopedRegKey key;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
    return default_value;
  }
  wchar_t buffer[kRegReadBufferBytes / sizeof(wchar_t)] = {};
  DWORD type = 0;
  // In: the buffer size in bytes. Out: the bytes the value takes. A value too long for the buffer
  // makes the query fail, which leads to the default.
  DWORD bytes = kRegReadBufferBytes;
  if (::RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
    return default_value;
  }
  // Anything but text would come back as garbage characters.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return default_value;
  // Writers may or may not count the terminator.
  std::wstring text(buffer, bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  // A text value that exists but is empty gives "" here, not the default.
  return text;
}

bool WriteRegText(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                  const std::wstring& text) {
  if (!root || subkey.empty() || value_name.empty()) return false;
  base::ScopedRegKey key;
  if (::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  return ::RegSetValueExW(key.Get(), value_name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
}

bool GetFileVersionNumbers(const std::wstring& path, DWORD* ms, DWORD* ls, std::wstring* text,
                           bool file_version) {
  if (path.empty()) return false;
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0 || size > kMaxVersionBlockBytes) return false;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;
  // Will point into block, so the numbers must be read while block is alive.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  // The path "\" selects the fixed-size root structure. Its size and signature are checked before
  // any field is used.
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) ||
      !info || info_size < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
    return false;
  }
  const DWORD high = file_version ? info->dwFileVersionMS : info->dwProductVersionMS;
  const DWORD low = file_version ? info->dwFileVersionLS : info->dwProductVersionLS;
  if (ms) *ms = high;
  if (ls) *ls = low;
  if (text) {
    wchar_t buffer[MAX_PATH] = {};
    // The longest result, "65535.65535.65535.65535", has 23 characters, so the text is never cut.
    _snwprintf(buffer, MAX_PATH - 1, L"%d.%d.%d.%d", HIWORD(high), LOWORD(high), HIWORD(low),
               LOWORD(low));
    *text = buffer;
  }
  return true;
}

std::wstring GetFileVersionText(const std::wstring& path) {
  std::wstring text;
  if (!GetFileVersionNumbers(path, nullptr, nullptr, &text, true)) return {};
  return text;
}

std::wstring GetModuleFileVersionText() {
  const std::string_view resource =
      ResourceBytes(::GetModuleHandleW(nullptr), VS_VERSION_INFO, RT_VERSION);
  // The same size limit as for files, so both ways of reading refuse the same oversized blocks.
  if (resource.empty() || resource.size() > kMaxVersionBlockBytes) return {};
  // The query reads a writable copy, as it would the block of a file.
  std::vector<BYTE> block(resource.begin(), resource.end());
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) ||
      !info || info_size < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
    return {};
  }
  wchar_t buffer[MAX_PATH] = {};
  _snwprintf(buffer, MAX_PATH - 1, L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS),
             LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
             LOWORD(info->dwFileVersionLS));
  return buffer;
}

std::wstring GetNowText() {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  char buffer[64] = {};
  snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth,
           now.wDay, now.wHour, now.wMinute, now.wSecond);
  // The text is digits, dashes, colons and a space, so the conversion does not depend on the code
  // page.
  return base::AnsiToWide(buffer);
}

int RandomInRange(int low, int high) {
  constexpr double kRandRange = 32768.0;  // the C library draws 0..32767
  rand();
  rand();
  // A draw of 0 gives 1 and a draw of 32767 gives 99.99, cut to 99, so the loop below runs at
  // least once.
  const int draws = static_cast<int>(rand() / kRandRange * 99 + 1);
  // Subtracted as doubles, because high - low can overflow an int when the bounds are far apart.
  const double span = static_cast<double>(high) - static_cast<double>(low);
  int result = low;
  for (int i = 0; i < draws; ++i) {
    // With bounds 5 and 10, a draw of 16384 gives 0.5 * 5 + 5 = 7.5, cut to 7; the largest draw
    // gives 9.
    result = static_cast<int>(rand() / kRandRange * span + low);
  }
  return result;
}

std::string_view ResourceBytes(HMODULE module, int id, const wchar_t* type) {
  if (!type) return {};
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!info) return {};
  const DWORD size = ::SizeofResource(module, info);
  HGLOBAL loaded = ::LoadResource(module, info);  // module memory: never freed
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  // The length comes from the resource entry, so zero bytes inside the data are kept. Callers must
  // not expect a terminator after it.
  return std::string_view(static_cast<const char*>(data), size);
}

bool LoadResourceData(HMODULE module, int id, const wchar_t* type, std::string* out) {
  if (!out) return false;
  const std::string_view bytes = ResourceBytes(module, id, type);
  if (bytes.empty()) return false;
  out->assign(bytes);
  return true;
}

int64_t SaveDataToFile(const std::wstring& path, std::string_view bytes) {
  // Binary mode, so that "\n" bytes are not expanded to "\r\n" and the written count matches the
  // file.
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return -static_cast<int64_t>(errno);
  // An empty view may hold a null pointer, so fwrite is skipped for it. The file is still created
  // or emptied, and the result is 0.
  const size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), file);
  const bool closed = fclose(file) == 0;  // the last bytes reach the disk here
  // Tested after the close, so the file is closed on a short write too. What was written stays on
  // disk.
  if (!closed || written != bytes.size()) return 0;
  return static_cast<int64_t>(written);
}

}  // namespace utils
