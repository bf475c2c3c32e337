// Real windows for the host tests: message pumping with a deadline, real
// mouse input through SendInput, and a skinned test window that records the
// notifications it sees.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "skinui/ui_window.h"
#include "tests/support/test_support.h"

namespace window_test {

inline bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
  return test_support::PumpUntil(done, timeout_ms);
}
using test_support::PumpPending;

// Real input: the cursor goes to (x, y) in screen coordinates.
inline void MouseTo(int x, int y) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = (x * 65536 + 65535) / ::GetSystemMetrics(SM_CXSCREEN);
  in.mi.dy = (y * 65536 + 65535) / ::GetSystemMetrics(SM_CYSCREEN);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &in, sizeof(in));
}

inline void MouseButton(bool down) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &in, sizeof(in));
}

// A move to (x, y) and a button change as one input: the button message
// carries that position, and nothing can be queued between the two.
inline void MouseButtonAt(int x, int y, bool down) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = (x * 65536 + 65535) / ::GetSystemMetrics(SM_CXSCREEN);
  in.mi.dy = (y * 65536 + 65535) / ::GetSystemMetrics(SM_CYSCREEN);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
  ::SendInput(1, &in, sizeof(in));
}

inline POINT CursorPos() {
  POINT p = {};
  ::GetCursorPos(&p);
  return p;
}

// A skinned window over a skin of the given source kind that records every
// notification type (with the sender's name) it is handed.
class RecordingWindow : public SkinUI::WindowImplBase {
 public:
  RecordingWindow(std::wstring skin, int kind, std::wstring archive = {})
      : skin_(std::move(skin)), kind_(kind), archive_(std::move(archive)) {}

  struct Seen {
    std::wstring type;
    std::wstring sender;
  };
  std::vector<Seen> seen;
  bool final_message = false;
  bool delete_on_final = false;

  void Notify(SkinUI::TUINotify& msg) override {
    seen.push_back({msg.type, msg.sender ? msg.sender->GetName() : std::wstring()});
    WindowImplBase::Notify(msg);
  }
  int Count(const std::wstring& type, const std::wstring& sender = {}) const {
    int n = 0;
    for (const Seen& s : seen) n += s.type == type && (sender.empty() || s.sender == sender);
    return n;
  }
  std::vector<std::wstring> Types() const {
    std::vector<std::wstring> types;
    for (const Seen& s : seen) types.push_back(s.type);
    return types;
  }
  // Messages of the test's choosing, seen before the manager.
  std::function<bool(UINT, WPARAM, LPARAM)> custom;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SkinUITestWindow"; }
  std::wstring GetSkinFile() override { return skin_; }
  int GetSourceKind() const override { return kind_; }
  std::wstring GetSkinArchiveName() override { return archive_; }
  std::wstring GetSkinResourceName() override { return archive_; }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override {
    handled = false;
    if (custom) custom(msg, wparam, lparam);
    return 0;
  }
  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    final_message = true;
    if (delete_on_final) delete this;
  }

 private:
  std::wstring skin_;
  int kind_;
  std::wstring archive_;
};

}  // namespace window_test

namespace window_test {

// For screenshots taken from outside the process: once |find| returns a
// painted window, its screen rectangle ("x y width height") is written to
// |ready|; once the file |done| exists the window is closed. Runs on a
// thread timer of the calling thread.
inline void CloseWhenShot(std::function<HWND()> find, std::wstring ready, std::wstring done) {
  static std::function<HWND()> s_find;
  static std::wstring s_ready, s_done;
  static bool s_written;
  s_find = std::move(find);
  s_ready = std::move(ready);
  s_done = std::move(done);
  s_written = false;
  ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND hwnd = s_find();
    if (!hwnd) return;
    if (!s_written) {
      RECT rc;
      ::GetWindowRect(hwnd, &rc);
      std::string text = std::to_string(rc.left) + " " + std::to_string(rc.top) + " " +
                         std::to_string(rc.right - rc.left) + " " + std::to_string(rc.bottom - rc.top) + "\n";
      HANDLE file = ::CreateFileW(s_ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      ::CloseHandle(file);
      s_written = true;
    } else if (::GetFileAttributesW(s_done.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
  });
}

}  // namespace window_test
