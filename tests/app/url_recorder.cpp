// Stands in for the user's web browser in the page command tests: appends
// its command line (the address it was asked to open) and a line break, as
// UTF-8, to the file named by the environment variable NQ_URL_RECORD.
#include <windows.h>

#include <string>

#include "base/string_util.h"

int wmain() {
  wchar_t path[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(L"NQ_URL_RECORD", path, MAX_PATH)) return 1;
  // The arguments without the program path.
  std::wstring line = ::GetCommandLineW();
  const size_t space = line[0] == L'"' ? line.find(L"\" ") : line.find(L' ');
  line = space == std::wstring::npos ? L"" : line.substr(space + (line[0] == L'"' ? 2 : 1));
  const std::string bytes = base::WideToUtf8(line) + "\n";
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}
