// Helper of the client end-to-end test and the main job, run under Wine from
// the Linux side; it plays the user and the other processes around the client:
//   client_e2e_tool windows
//     prints every top-level window, one per line, tab-separated and UTF-8:
//     handle, process id, visible, minimised, maximised, left, top, right,
//     bottom, class, title
//   client_e2e_tool click <x> <y>
//     real input: the cursor moves to the screen point and the left button
//     goes down and up there
//   client_e2e_tool key <virtual key> [<held ms>]
//     real input: a key pressed and released (held that long)
//   client_e2e_tool post <window handle> <message number or registered name> [<wparam> [<lparam>]]
//     posts a message from this process (numbers in C notation)
//   client_e2e_tool encrypt|decrypt <in> <out>
//     the installed configuration's cipher, so the test rewrites it without
//     a second implementation of the key
//   client_e2e_tool reg get|delete <subkey of HKEY_CURRENT_USER> <value name>
//     prints a text value in UTF-8 (exit code 1 when it is missing), or deletes it
//   client_e2e_tool starttime <class> <title> <dx> <dy> <exe> [<arguments>...]
//     starts the program and prints the milliseconds until its window of that
//     class and title is visible and until the screen at (dx, dy) from the
//     window's corner turns gold (the demo login page's start button; -1 for
//     dx skips it, -1 is printed when it never does), then ends the program
//   client_e2e_tool empty
//     an empty GUI program: one plain window until it is closed
//   client_e2e_tool browser <file> <address>
//     the test prefix's web browser: appends the address to the file
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tests/install/e2e_tool_files.h"
#include "utils/text_cipher.h"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  // The line format has no room for tabs or line breaks.
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM) {
  wchar_t class_name[256] = {};
  wchar_t title[512] = {};
  ::GetClassNameW(window, class_name, 256);
  ::GetWindowTextW(window, title, 512);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  RECT r = {};
  ::GetWindowRect(window, &r);
  std::printf("%#llx\t%lu\t%d\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s\t%s\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), pid,
              ::IsWindowVisible(window) ? 1 : 0, ::IsIconic(window) ? 1 : 0, ::IsZoomed(window) ? 1 : 0, r.left,
              r.top, r.right, r.bottom, Utf8(class_name).c_str(), Utf8(title).c_str());
  return TRUE;
}

void Mouse(DWORD flags, int x = 0, int y = 0) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = (x * 65536 + 65535) / ::GetSystemMetrics(SM_CXSCREEN);
  in.mi.dy = (y * 65536 + 65535) / ::GetSystemMetrics(SM_CYSCREEN);
  in.mi.dwFlags = flags;
  ::SendInput(1, &in, sizeof(in));
}

void Key(WORD vk, bool down) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ::SendInput(1, &in, sizeof(in));
}

unsigned long long Number(const wchar_t* text) { return std::wcstoull(text, nullptr, 0); }

int Cipher(bool encrypt, const wchar_t* in, const wchar_t* out) {
  std::string text;
  if (!e2e_tool::ReadAll(in, &text)) {
    std::fwprintf(stderr, L"cannot read %ls\n", in);
    return 1;
  }
  std::string result;
  if (!(encrypt ? utils::EncryptText(text, &result, false) : utils::DecryptText(text, &result, false))) {
    std::fwprintf(stderr, L"cipher failed: %ls\n", in);
    return 1;
  }
  if (!e2e_tool::WriteAll(out, result)) {
    std::fwprintf(stderr, L"cannot write %ls\n", out);
    return 1;
  }
  return 0;
}


LRESULT CALLBACK EmptyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) ::PostQuitMessage(0);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

int Empty() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = EmptyProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"NqEmptyWindow";
  ::RegisterClassW(&wc);
  ::CreateWindowExW(0, wc.lpszClassName, L"empty", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                    nullptr, wc.hInstance, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

bool IsGold(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return r > 170 && g > 100 && g < 230 && b < 150 && r > b + 60;
}

// Polls every 2 ms: the times are the program's own start-up, not a sampling
// interval of the caller's.
int StartTime(int argc, wchar_t** argv) {
  const wchar_t* cls = argv[2];
  const wchar_t* title = argv[3];
  const int dx = static_cast<int>(std::wcstol(argv[4], nullptr, 0));
  const int dy = static_cast<int>(std::wcstol(argv[5], nullptr, 0));
  std::wstring command = L"\"" + std::wstring(argv[6]) + L"\"";
  for (int i = 7; i < argc; ++i) command += L" " + std::wstring(argv[i]);
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fwprintf(stderr, L"cannot start %ls\n", argv[6]);
    return 1;
  }
  auto elapsed_ms = [&] {
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  };
  double shown = -1, painted = -1;
  HWND window = nullptr;
  RECT rect = {};
  while (elapsed_ms() < 120000) {
    if (shown < 0) {
      window = ::FindWindowW(cls, title);
      if (window && ::IsWindowVisible(window)) {
        shown = elapsed_ms();
        ::GetWindowRect(window, &rect);
        if (dx < 0) break;
      }
    } else {
      HDC screen = ::GetDC(nullptr);
      const COLORREF colour = ::GetPixel(screen, rect.left + dx, rect.top + dy);
      ::ReleaseDC(nullptr, screen);
      if (colour != CLR_INVALID && IsGold(colour)) {
        painted = elapsed_ms();
        break;
      }
    }
    if (::WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) break;
  }
  std::printf("%.1f %.1f\n", shown, painted);
  if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(pi.hProcess, dx < 0 ? 10000 : 0) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  ::WaitForSingleObject(pi.hProcess, 10000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return shown < 0 ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"windows" && argc == 2) {
    ::EnumWindows(PrintWindow, 0);
    return 0;
  }
  if (mode == L"click" && argc == 4) {
    const int x = static_cast<int>(Number(argv[2]));
    const int y = static_cast<int>(Number(argv[3]));
    Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y);
    // A moment between move and press, as a hand gives: the window under
    // the cursor sees the move (hover) before the press.
    ::Sleep(80);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    ::Sleep(60);
    Mouse(MOUSEEVENTF_LEFTUP);
    return 0;
  }
  if (mode == L"key" && argc == 4 && (std::wstring(argv[3]) == L"down" || std::wstring(argv[3]) == L"up")) {
    Key(static_cast<WORD>(Number(argv[2])), std::wstring(argv[3]) == L"down");
    return 0;
  }
  if (mode == L"key" && (argc == 3 || argc == 4)) {
    const WORD vk = static_cast<WORD>(Number(argv[2]));
    Key(vk, true);
    ::Sleep(argc == 4 ? static_cast<DWORD>(Number(argv[3])) : 60);
    Key(vk, false);
    return 0;
  }
  if (mode == L"post" && argc >= 4 && argc <= 6) {
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(Number(argv[2])));
    const UINT message = iswdigit(argv[3][0]) ? static_cast<UINT>(Number(argv[3])) : ::RegisterWindowMessageW(argv[3]);
    const WPARAM wparam = argc > 4 ? static_cast<WPARAM>(Number(argv[4])) : 0;
    const LPARAM lparam = argc > 5 ? static_cast<LPARAM>(Number(argv[5])) : 0;
    return ::PostMessageW(window, message, wparam, lparam) ? 0 : 1;
  }
  if (mode == L"reg" && argc == 5) {
    const std::wstring action = argv[2];
    if (action == L"delete") return ::RegDeleteKeyValueW(HKEY_CURRENT_USER, argv[3], argv[4]) == ERROR_SUCCESS ? 0 : 1;
    wchar_t value[2048] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, argv[3], argv[4], RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
      return 1;
    }
    std::printf("%s", Utf8(value).c_str());
    return 0;
  }
  if (mode == L"starttime" && argc >= 7) return StartTime(argc, argv);
  if (mode == L"empty" && argc == 2) return Empty();
  if (mode == L"browser" && argc == 4) {
    return e2e_tool::WriteAll(argv[2], Utf8(argv[3]) + "\n", L"ab") ? 0 : 1;
  }
  if ((mode == L"encrypt" || mode == L"decrypt") && argc == 4) return Cipher(mode == L"encrypt", argv[2], argv[3]);
  std::fwprintf(stderr,
                L"usage: client_e2e_tool windows | click <x> <y> | key <vk> [<ms>] |"
                L" post <hwnd> <message> [<wparam> [<lparam>]] | encrypt|decrypt <in> <out> |"
                L" reg get|delete <subkey> <name> | starttime <class> <title> <dx> <dy> <exe> [<args>...] | empty |"
                L" browser <file> <url>\n");
  return 2;
}
