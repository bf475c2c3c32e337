/*
 * Keeps a blinking notification-area icon alive through a window of its own, whose handler
 * receives the blink timer, the shell's restart broadcast and the icon's mouse messages. The calls
 * to the shell share data_, so each one sends the icon handle left by the last blink phase.
 */
#include "ui/pop_tray.h"

#include <cwchar>

#if defined(__i386__)
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the shell expects the full 32-bit icon data");
#endif

PopTray::PopTray(std::function<void()> finish_close)
    : taskbar_created_(::RegisterWindowMessageW(L"TaskbarCreated")),
      tray_message_(::RegisterWindowMessageW(L"WM_TRAYICON")),
      finish_close_(std::move(finish_close)) {
  icon_.Reset(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                              IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                              ::GetSystemMetrics(SM_CYSMICON), 0)));
  data_.cbSize = sizeof(data_);
  data_.uID = kIconId;
}

// The icon goes before the window, because the shell identifies it by that window's handle and the
// id.
PopTray::~PopTray() {
  RemoveIcon();
  if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

void PopTray::RemoveIcon() {
  if (::IsWindow(hwnd_)) ::KillTimer(hwnd_, kBlinkTimer);
  if (!icon_shown_) return;
  ::Shell_NotifyIconW(NIM_DELETE, &data_);
  icon_shown_ = false;
}

bool PopTray::Create(const std::wstring& url) {
  url_ = url;
  // A top-level window, not a message-only one, which would miss the TaskbarCreated broadcast.
  if (!CWindowWnd::Create(nullptr, L"", WS_POPUP | WS_DISABLED, 0)) return false;
  ShowIcon();
  ::SetTimer(hwnd_, kBlinkTimer, kBlinkMs, nullptr);
  return ::IsWindow(hwnd_) != FALSE;
}

void PopTray::ShowIcon() {
  if (icon_shown_) return;
  data_.hWnd = hwnd_;
  data_.uCallbackMessage = tray_message_;
  data_.uID = kIconId;
  data_.hIcon = icon_.Get();
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // wcsncpy adds no terminator when it fills its limit; the last element stays zero from data_'s
  // initialiser.
  std::wcsncpy(data_.szTip, L"Quarvel", std::size(data_.szTip) - 1);
  // Modifying succeeds only if the shell already has this icon; otherwise it is added.
  icon_shown_ = ::Shell_NotifyIconW(NIM_MODIFY, &data_) || ::Shell_NotifyIconW(NIM_ADD, &data_);
  blink_visible_ = true;
}

LRESULT PopTray::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kBlinkTimer) {
    blink_visible_ = !blink_visible_;
    // A null icon blanks the picture but keeps the entry, so a full blink takes two ticks, 1000
    // ms.
    data_.hIcon = blink_visible_ ? icon_.Get() : nullptr;
    ::Shell_NotifyIconW(NIM_MODIFY, &data_);
    return 0;
  }
  if (msg == taskbar_created_) {
    // The shell restarted and forgot the icon.
    if (icon_shown_ && !::Shell_NotifyIconW(NIM_MODIFY, &data_)) {
      ::Shell_NotifyIconW(NIM_ADD, &data_);
    }
    return 0;
  }
  if (msg == tray_message_) {
    UINT mouse = static_cast<UINT>(lparam);
    if (static_cast<UINT>(wparam) == kIconId &&
        (mouse == WM_LBUTTONUP || mouse == WM_LBUTTONDBLCLK || mouse == WM_RBUTTONUP)) {
      ::ShellExecuteW(nullptr, L"open", url_.c_str(), nullptr, nullptr, SW_SHOW);
      // Precedes the callback, so the icon is gone whether or not a close follows.
      RemoveIcon();
      if (finish_close_) finish_close_();
    }
    return 0;
  }
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}
