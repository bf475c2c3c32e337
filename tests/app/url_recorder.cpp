// Stands in for the user's web browser in the page command tests: appends
// its arguments as the program reads them (tab-separated, then a line break),
// as UTF-8, to the file named by the environment variable NQ_URL_RECORD.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/string_util.h"

int wmain() {
  wchar_t path[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(L"NQ_URL_RECORD", path, MAX_PATH)) return 1;
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return 1;
  std::wstring line;
  for (int i = 1; i < count; ++i) line += (i > 1 ? L"\t" : L"") + std::wstring(args[i]);
  ::LocalFree(args);
  const std::string bytes = base::WideToUtf8(line) + "\n";
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}
