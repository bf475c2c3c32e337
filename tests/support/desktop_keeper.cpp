// Keeps a Wine prefix's desktop up while a test script runs programs in it:
//   desktop_keeper <ready file>
//
// Wine starts its desktop process with the first window of a server's life
// and gives it 10 s to come up; on a busy machine it can take longer, and
// every window of the program that started it then fails ("no driver could
// be loaded"): a message box returns at once as if answered. The desktop
// also leaves a second after its last program, so the next program starts
// it again and runs the same race. This program runs first: it makes a
// window of its own, which succeeds only once the desktop is up (exit code
// 1 otherwise: the script starts it again), writes the ready file and stays
// until its standard input ends, keeping the desktop up meanwhile.
#include <windows.h>

#include "base/scoped_handle.h"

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
  if (!window) return 1;
  ::DestroyWindow(window);

  const base::ScopedKernelHandle ready(::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!ready) return 3;

  char buffer[256];
  DWORD read = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) &&
         read) {
  }
  return 0;
}
