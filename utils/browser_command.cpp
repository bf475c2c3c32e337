#include "utils/browser_command.h"

namespace utils {

std::wstring BrowserPathFromCommand(const std::wstring& command) {
  const size_t exe = command.find(L".exe");
  if (exe == std::wstring::npos || exe == 0) return command;
  std::wstring path = command.substr(0, exe + 4);
  if (path[0] == L'"') path.erase(0, 1);
  return path;
}

std::wstring BrowserArgument(const std::wstring& url) {
  if (url.empty() || url[0] == L'-' || url[0] == L'/') return std::wstring();
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring argument = L"\"";
  for (wchar_t c : url) {
    if (c == L'"' || c == L' ' || c < 0x20 || c == 0x7F) {
      argument += L'%';
      argument += kHex[(c >> 4) & 0xF];
      argument += kHex[c & 0xF];
    } else {
      argument += c;
    }
  }
  // Backslashes right before the closing quote would escape it.
  size_t backslashes = 0;
  while (backslashes < url.size() && url[url.size() - 1 - backslashes] == L'\\') ++backslashes;
  argument.append(backslashes, L'\\');
  return argument + L'"';
}

}  // namespace utils
