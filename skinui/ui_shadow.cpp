/*
 * Creates a layered popup behind which the owner's own procedure is hooked, and keeps it aligned
 * with that owner. Create stores the popup handle, packed margins and old procedure as properties
 * of the owner, then puts OwnerProc in front of the owner's messages. OwnerProc passes moves,
 * sizes, enabling and visibility on to the popup. The popup redraws itself in Paint when it is
 * shown or resized, and deletes its object after its last message.
 */
#include "skinui/ui_shadow.h"

#include <algorithm>
#include <cwchar>

#include "base/scoped_handle.h"
#include "skinui/ui_render.h"

namespace SkinUI {

// Out-of-range margins are clamped, not wrapped: {4,2,4,6} packs to 0x04020406, while 300 becomes
// 255 and -1 becomes 0.
uint32_t CShadowWindow::PackMargins(const UIRect& m) {
  auto byte = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return byte(m.left) << 24 | byte(m.top) << 16 | byte(m.right) << 8 | byte(m.bottom);
}

UIRect CShadowWindow::UnpackMargins(uint32_t packed) {
  return UIRect{static_cast<int>(packed >> 24 & 0xFF), static_cast<int>(packed >> 16 & 0xFF),
                static_cast<int>(packed >> 8 & 0xFF), static_cast<int>(packed & 0xFF)};
}

// An owner at (100,100)-(500,400) with margins {4,2,4,6} gives (96,98)-(504,406).
RECT CShadowWindow::ShadowRect(HWND owner, const UIRect& m) {
  RECT rc = {};
  ::GetWindowRect(owner, &rc);
  return RECT{rc.left - m.left, rc.top - m.top, rc.right + m.right, rc.bottom + m.bottom};
}

CShadowWindow* CShadowWindow::Create(HWND owner, CUIManager* manager, const std::wstring& image,
                                     const UIRect& margins) {
  if (!::IsWindow(owner) || image.empty()) return nullptr;
  // The margins travel packed in bytes.
  UIRect m = UnpackMargins(PackMargins(margins));
  auto* shadow = new CShadowWindow();
  shadow->owner_ = owner;
  shadow->manager_ = manager;
  shadow->image_ = image;
  shadow->margins_ = m;
  RECT rc = ShadowRect(owner, m);
  // WS_EX_TOOLWINDOW keeps the popup off the taskbar, and WS_EX_NOACTIVATE stops a click from
  // activating it.
  HWND hwnd = shadow->CWindowWnd::Create(owner, L"ShadowWindow", WS_POPUP | WS_CLIPSIBLINGS,
                                         WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW, rc);
  if (!hwnd) {
    delete shadow;
    return nullptr;
  }
  ::SetPropW(hwnd, kManagerProp, manager);
  size_t chars = image.size() + 1;
  // This copy belongs to the owner window, and OwnerProc frees it on WM_NCDESTROY. If the
  // allocation fails, the property is null and nothing is freed.
  auto* copy = static_cast<wchar_t*>(::HeapAlloc(::GetProcessHeap(), 0, chars * sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, image.c_str(), chars);
  ::SetPropW(owner, kImageProp, copy);
  ::SetPropW(owner, kMarginsProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PackMargins(m))));
  ::SetPropW(owner, kShadowProp, hwnd);
  // Hook an owner only once: its properties have room for one shadow and one old procedure.
  // WindowImplBase checks shadow_ before calling.
  auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProc)));
  ::SetPropW(owner, kOldProcProp, reinterpret_cast<HANDLE>(old));
  // An owner that is already visible sends no new WM_SHOWWINDOW, so the first show happens here.
  if (::IsWindowVisible(owner)) ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return shadow;
}

LRESULT CALLBACK CShadowWindow::OwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto old = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kOldProcProp));
  auto shadow = static_cast<HWND>(::GetPropW(hwnd, kShadowProp));
  if (!old) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  // The hook and its properties go before the message is forwarded, because the old procedure may
  // end the owner's wrapper object.
  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    ::RemovePropW(hwnd, kOldProcProp);
    ::RemovePropW(hwnd, kShadowProp);
    ::RemovePropW(hwnd, kMarginsProp);
    if (void* copy = ::RemovePropW(hwnd, kImageProp)) ::HeapFree(::GetProcessHeap(), 0, copy);
    // The system destroys owned windows along with their owner, so the popup may already be gone.
    if (::IsWindow(shadow)) {
      ::ShowWindow(shadow, SW_HIDE);
      ::PostMessageW(shadow, WM_CLOSE, 0, 0);
    }
    return ::CallWindowProcW(old, hwnd, msg, wparam, lparam);
  }
  // The owner handles the message first, so the shadow follows its final state. That call may
  // destroy the popup, hence the check afterwards.
  LRESULT result = ::CallWindowProcW(old, hwnd, msg, wparam, lparam);
  if (!::IsWindow(shadow)) return result;
  UIRect m = UnpackMargins(static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(::GetPropW(hwnd, kMarginsProp))));
  switch (msg) {
    case WM_MOVE:
    case WM_SIZE: {
      RECT rc = ShadowRect(hwnd, m);
      UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
      // A plain move keeps the size, so the popup gets no WM_SIZE and is not redrawn.
      if (msg == WM_MOVE) flags |= SWP_NOSIZE;
      ::SetWindowPos(shadow, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     flags);
      break;
    }
    case WM_ENABLE:
      ::EnableWindow(shadow, static_cast<BOOL>(wparam));
      break;
    case WM_SHOWWINDOW:
      ::ShowWindow(shadow, wparam ? SW_SHOWNOACTIVATE : SW_HIDE);
      break;
    default:
      break;
  }
  return result;
}

void CShadowWindow::Paint() {
  RECT rc;
  ::GetWindowRect(hwnd_, &rc);
  int width = rc.right - rc.left;
  int height = rc.bottom - rc.top;
  if (width <= 0 || height <= 0 || !manager_) return;
  uint32_t* bits = nullptr;
  base::ScopedGdiObject surface(CUIRender::CreateSurface(width, height, &bits));
  if (!surface) return;
  // Zero is fully transparent, so what the image leaves undrawn, such as a hole, shows the window
  // beneath.
  std::fill(bits, bits + static_cast<size_t>(width) * height, 0u);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, surface.Get());
  RECT area = {0, 0, width, height};
  CUIRender::DrawImageString(dc, manager_, area, area, image_);
  ::GdiFlush();
  CUIRender::PresentLayered(hwnd_, dc, width, height);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
}

LRESULT CShadowWindow::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      // A hidden popup skips drawing, since WM_SHOWWINDOW paints it later.
      if (::IsWindowVisible(hwnd_)) Paint();
      break;
    case WM_SHOWWINDOW:
      if (wparam) Paint();
      break;
    case WM_MOUSEACTIVATE:
      if (::IsWindow(owner_)) ::SetActiveWindow(owner_);
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (manager_) {
        UISize mn = manager_->GetMinInfo();
        UISize mx = manager_->GetMaxInfo();
        int dx = margins_.left + margins_.right;
        int dy = margins_.top + margins_.bottom;
        // The popup's limits are the owner's plus the margins: a minimum width of 300 with 4 left
        // and 4 right becomes 308. Zero means no limit and keeps the system's value.
        if (mn.cx > 0) info->ptMinTrackSize.x = mn.cx + dx;
        if (mn.cy > 0) info->ptMinTrackSize.y = mn.cy + dy;
        if (mx.cx > 0) info->ptMaxTrackSize.x = mx.cx + dx;
        if (mx.cy > 0) info->ptMaxTrackSize.y = mx.cy + dy;
      }
      return 0;
    }
    case WM_DESTROY:
      ::RemovePropW(hwnd_, kManagerProp);
      break;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

// WindowProc calls this last and does not touch the object afterwards.
void CShadowWindow::OnFinalMessage(HWND) { delete this; }

}  // namespace SkinUI
