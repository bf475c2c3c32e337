// Keeps a Wine prefix's desktop up while a test script runs programs in it:
//   desktop_keeper <state file>
//
// Wine starts its desktop process with the first window of a server's life
// and gives it 10 s to come up; on a busy machine it can take longer, and
// every window of the program that started it then fails ("no driver could
// be loaded"): a message box returns at once as if answered. The desktop
// also leaves a second after its last program, so the next program starts
// it again and runs the same race. This program runs first: it makes a
// window of its own, which succeeds only once the desktop is up, and writes
// "ready" or, when it lost the race, "no desktop" to the state file. Either
// way it stays until its standard input ends: one that lost still keeps the
// desktop that is coming up from leaving, so the next one the script starts
// finds it (started anew each time, the desktop could lose race after race on a
// machine that stays busy).
#include <windows.h>

#include "base/scoped_handle.h"

namespace {

bool WriteState(const wchar_t* path, const char* text) {
  const base::ScopedKernelHandle file(
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.Get(), text, static_cast<DWORD>(::lstrlenA(text)), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &::DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"NqDesktopKeeper";
  ::RegisterClassW(&window_class);
  // Never shown, and destroyed at once: nothing that lists or broadcasts to
  // windows meets it later. The program stays a user of the desktop.
  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, instance, nullptr);
  if (window) ::DestroyWindow(window);

  if (!WriteState(argv[1], window ? "ready" : "no desktop")) return 3;

  char buffer[256];
  DWORD read = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) &&
         read) {
  }
  return 0;
}
