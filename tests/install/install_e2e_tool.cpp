// Helper of the end-to-end install test, run under Wine from the Linux side:
//   install_e2e_tool decrypt <enciphered file> <plain output file>
// deciphers an installed configuration with the product's own cipher, so the
// test compares it without a second implementation of the key;
//   install_e2e_tool hold <file or -> <ready file>
// opens <file> (unless "-") without sharing it, writes <ready file> and then
// stays until it is ended (at most 10 minutes): a program that keeps a file
// in use, run from the install directory in place of the game or from
// elsewhere;
//   install_e2e_tool copy <dest dir> <file>...
// copies the files into <dest dir> with CopyFileW and prints the time that
// took in microseconds: the baseline of the install-time bench.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/install/e2e_tool_files.h"
#include "utils/text_cipher.h"

namespace {

using e2e_tool::ReadAll;
using e2e_tool::WriteAll;

}  // namespace

int Hold(const wchar_t* file, const wchar_t* ready) {
  HANDLE held = INVALID_HANDLE_VALUE;
  if (std::wcscmp(file, L"-") != 0) {
    held = ::CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      std::fwprintf(stderr, L"cannot open %ls\n", file);
      return 1;
    }
  }
  if (!WriteAll(ready, "ready")) return 1;
  ::Sleep(600000);
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  return 0;
}

int Copy(const wchar_t* dest_dir, int count, wchar_t** files) {
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  for (int i = 0; i < count; ++i) {
    const wchar_t* name = std::wcsrchr(files[i], L'\\');
    const std::wstring dest = std::wstring(dest_dir) + (name ? name : L"\\x");
    if (!::CopyFileW(files[i], dest.c_str(), FALSE)) {
      std::fwprintf(stderr, L"cannot copy %ls\n", files[i]);
      return 1;
    }
  }
  ::QueryPerformanceCounter(&end);
  std::printf("%lld\n", (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3]);
  if (argc >= 4 && std::wcscmp(argv[1], L"copy") == 0) return Copy(argv[2], argc - 3, argv + 3);
  if (argc != 4 || std::wcscmp(argv[1], L"decrypt") != 0) {
    std::fwprintf(stderr, L"usage: install_e2e_tool decrypt <in> <out> | hold <file|-> <ready>\n");
    return 2;
  }
  std::string text;
  if (!ReadAll(argv[2], &text)) {
    std::fwprintf(stderr, L"cannot read %ls\n", argv[2]);
    return 1;
  }
  std::string plain;
  if (!utils::DecryptText(text, &plain, false)) {
    std::fwprintf(stderr, L"not deciphered: %ls\n", argv[2]);
    return 1;
  }
  if (!WriteAll(argv[3], plain)) {
    std::fwprintf(stderr, L"cannot write %ls\n", argv[3]);
    return 1;
  }
  return 0;
}
