// Helper of the end-to-end uninstall test, run under Wine in the test prefix:
//   uninstall_e2e_tool browser <record file> <url>
//       the prefix's "http" handler: appends the address and the status the
//       page server gave for it to the record file, as a browser would fetch it
//   uninstall_e2e_tool boxes <caption>
//       prints the handles of the message boxes showing with that caption
//   uninstall_e2e_tool press <caption> <yes|no|ok> <timeout ms> [handle...]
//       waits for such a box (other than the handles given), prints its text
//       and presses its button
//   uninstall_e2e_tool encrypt|decrypt <in> <out>
//       the installed configuration's cipher, to rewrite one in place
//   uninstall_e2e_tool link <link path> <existing target>
//       writes a shell link, as the installer writes its shortcuts
//   uninstall_e2e_tool window <class> <timeout ms>
//       waits for a visible, unowned top-level window of that class at least
//       100 pixels wide (a client's main window; its page window is owned)
//       and prints its size
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "tests/install/e2e_tool_files.h"
#include "utils/utils.h"
#include "utils/text_cipher.h"

namespace {

using e2e_tool::ReadAll;
using e2e_tool::WriteAll;

void Print(const std::wstring& text) {
  const std::string utf8 = base::WideToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

// The HTTP status of |url|, 0 when nothing answered.
DWORD Fetch(const wchar_t* url) {
  HINTERNET session = ::InternetOpenW(L"uninstall_e2e_tool", INTERNET_OPEN_TYPE_DIRECT, nullptr,
                                      nullptr, 0);
  if (!session) return 0;
  DWORD status = 0;
  HINTERNET request = ::InternetOpenUrlW(session, url, nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  if (request) {
    DWORD size = sizeof(status);
    if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                          nullptr)) {
      status = 0;
    }
    ::InternetCloseHandle(request);
  }
  ::InternetCloseHandle(session);
  return status;
}

int Browser(const wchar_t* record, const wchar_t* url) {
  const DWORD status = Fetch(url);
  const std::string line = base::WideToUtf8(url) + "\t" + std::to_string(status) + "\n";
  return WriteAll(record, line, L"ab") ? 0 : 1;
}

struct BoxSearch {
  std::wstring caption;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
  wchar_t class_name[64] = {};
  ::GetClassNameW(window, class_name, 64);
  wchar_t title[256] = {};
  ::GetWindowTextW(window, title, 256);
  if (std::wcscmp(class_name, L"#32770") == 0 && search->caption == title &&
      ::IsWindowVisible(window)) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> Boxes(const std::wstring& caption) {
  BoxSearch search{caption, {}};
  ::EnumWindows(&CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  wchar_t class_name[64] = {};
  ::GetClassNameW(child, class_name, 64);
  if (_wcsicmp(class_name, L"Static") != 0) return TRUE;
  wchar_t text[1024] = {};
  ::GetWindowTextW(child, text, 1024);
  std::wstring* longest = reinterpret_cast<std::wstring*>(param);
  if (std::wcslen(text) > longest->size()) *longest = text;
  return TRUE;
}

int Press(const std::wstring& caption, const std::wstring& button, DWORD timeout_ms,
          const std::set<HWND>& skip) {
  const int id = button == L"yes" ? IDYES : button == L"no" ? IDNO : button == L"ok" ? IDOK : 0;
  if (!id) return 2;
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  for (;;) {
    for (HWND box : Boxes(caption)) {
      if (skip.count(box)) continue;
      HWND control = ::GetDlgItem(box, id);
      if (!control || !::IsWindowEnabled(control)) continue;
      std::wstring text;
      ::EnumChildWindows(box, &CollectText, reinterpret_cast<LPARAM>(&text));
      Print(text);
      // The button takes the click as from the mouse: pressed, released.
      ::SendMessageW(control, BM_CLICK, 0, 0);
      return 0;
    }
    if (::GetTickCount64() > deadline) return 1;
    ::Sleep(100);
  }
}

int Cipher(bool encrypt, const wchar_t* in, const wchar_t* out) {
  std::string input;
  if (!ReadAll(in, &input)) return 1;
  std::string output;
  const bool ok = encrypt ? utils::EncryptText(input, &output, false)
                          : utils::DecryptText(input, &output, false);
  return ok && WriteAll(out, output, L"wb") ? 0 : 1;
}

int Link(const wchar_t* link, const wchar_t* target) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool ok = utils::CreateShortcut(L"", target, L"", link, L"", -1);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return ok ? 0 : 1;
}

int Window(const wchar_t* class_name, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  for (;;) {
    for (HWND w = ::FindWindowExW(nullptr, nullptr, class_name, nullptr); w;
         w = ::FindWindowExW(nullptr, w, class_name, nullptr)) {
      RECT rc = {};
      if (::IsWindowVisible(w) && !::GetWindow(w, GW_OWNER) && ::GetWindowRect(w, &rc) &&
          rc.right - rc.left >= 100) {
        Print(std::to_wstring(rc.right - rc.left) + L"x" + std::to_wstring(rc.bottom - rc.top) + L"\n");
        return 0;
      }
    }
    if (::GetTickCount64() > deadline) return 1;
    ::Sleep(100);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"browser" && argc == 4) return Browser(argv[2], argv[3]);
  if (mode == L"boxes" && argc == 3) {
    for (HWND box : Boxes(argv[2])) {
      Print(std::to_wstring(reinterpret_cast<uintptr_t>(box)) + L"\n");
    }
    return 0;
  }
  if (mode == L"press" && argc >= 5) {
    std::set<HWND> skip;
    for (int i = 5; i < argc; ++i) {
      skip.insert(reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[i], nullptr, 10))));
    }
    return Press(argv[2], argv[3], static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)), skip);
  }
  if (mode == L"link" && argc == 4) return Link(argv[2], argv[3]);
  if (mode == L"window" && argc == 4) return Window(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  if ((mode == L"encrypt" || mode == L"decrypt") && argc == 4) {
    return Cipher(mode == L"encrypt", argv[2], argv[3]);
  }
  std::fwprintf(stderr, L"usage: see the head of uninstall_e2e_tool.cpp\n");
  return 2;
}
