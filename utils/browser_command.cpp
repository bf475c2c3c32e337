/*
 * Splits a shell command text into program path and parameters and builds the quoted address that
 * goes into the parameters. Both splitting functions search for the first ".exe"; when it is
 * missing or at the very start, the whole text counts as the path and contributes no parameters.
 * BrowserArgument brings its own quotes, and BrowserParameters inserts its argument without adding
 * more.
 */
#include "utils/browser_command.h"

namespace utils {

std::wstring BrowserPathFromCommand(const std::wstring& command) {
  const size_t exe = command.find(L".exe");
  if (exe == std::wstring::npos || exe == 0) return command;
  std::wstring path = command.substr(0, exe + 4);
  if (path[0] == L'"') path.erase(0, 1);
  return path;
}

std::wstring BrowserParameters(const std::wstring& command, const std::wstring& argument) {
  const size_t exe = command.find(L".exe");
  std::wstring rest;
  if (exe != std::wstring::npos && exe != 0) {
    size_t after = exe + 4;
    // The closing quote of a quoted path belongs to the program, so it is skipped as well.
    if (command[0] == L'"' && after < command.size() && command[after] == L'"') ++after;
    rest = command.substr(after);
  }
  std::wstring out;
  bool placed = false;
  for (size_t i = 0; i < rest.size();) {
    // The quoted forms are tested first and replaced together with their quotes; otherwise the
    // address would end up quoted twice.
    const bool quoted = rest.compare(i, 4, L"\"%1\"") == 0 || rest.compare(i, 4, L"\"%L\"") == 0 ||
                        rest.compare(i, 4, L"\"%l\"") == 0;
    if (quoted) {
      out += argument;
      placed = true;
      i += 4;
    } else if (rest[i] == L'%' && i + 1 < rest.size() &&
               (rest[i + 1] == L'1' || rest[i + 1] == L'L' || rest[i + 1] == L'l')) {
      out += argument;
      placed = true;
      i += 2;
    } else if (rest.compare(i, 2, L"%*") == 0) {
      i += 2;
    } else {
      out += rest[i++];
    }
  }
  const size_t first = out.find_first_not_of(L' ');
  out = first == std::wstring::npos ? std::wstring() : out.substr(first);
  if (!placed) out += (out.empty() ? L"" : L" ") + argument;
  return out;
}

std::wstring BrowserArgument(const std::wstring& url) {
  if (url.empty() || url[0] == L'-' || url[0] == L'/') return std::wstring();
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring argument = L"\"";
  for (wchar_t c : url) {
    // The characters escaped here are all below 0x80, so two hex digits are enough: a space, 0x20,
    // becomes %20.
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
  // These come on top of the ones the loop copied: two trailing backslashes become four.
  argument.append(backslashes, L'\\');
  return argument + L'"';
}

}  // namespace utils
