#include "install/archive_path.h"

namespace archive_path {
namespace {

// Windows drops trailing dots and blanks from a path component, so "..." and
// ".. " can end up meaning the parent folder.
bool IsParentLike(std::wstring_view component) {
  if (component.empty() || component == L".") return false;
  return component.find_first_not_of(L". ") == std::wstring_view::npos;
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool EqualsUpper(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// The digit of "COMn" and "LPTn": 0-9, and the superscripts 1, 2 and 3 that
// Windows takes for the same ports.
bool IsPortDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

}  // namespace

bool IsDeviceName(std::wstring_view component) {
  // The system looks at the part before the first dot, trailing blanks
  // removed: "CON.txt", "con .log" and "CON." all open the console.
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (EqualsUpper(base, device)) return true;
  }
  return base.size() == 4 && (EqualsUpper(base.substr(0, 3), L"COM") || EqualsUpper(base.substr(0, 3), L"LPT")) &&
         IsPortDigit(base[3]);
}

bool MakeRelativePath(std::wstring_view name, std::wstring* relative) {
  if (name.empty()) return false;
  std::wstring path(name);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path[0] == L'\\') return false;
  if (path.find_first_of(std::wstring_view(L":\0", 2)) != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring_view component = std::wstring_view(path).substr(start, end - start);
    if (IsParentLike(component) || IsDeviceName(component)) return false;
    start = end + 1;
  }
  *relative = std::move(path);
  return true;
}

bool FitsPathLimits(std::wstring_view path, bool folder) {
  if (folder) return path.size() <= kMaxFolderPath;
  size_t slash = path.find_last_of(L'\\');
  size_t parent = slash == std::wstring_view::npos ? 0 : slash;
  return path.size() <= kMaxFilePath && parent <= kMaxFolderPath;
}

}  // namespace archive_path
