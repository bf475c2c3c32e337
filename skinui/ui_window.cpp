/*
 * Binds C++ objects to Windows windows and builds skinned top-level windows on that base.
 * CWindowWnd passes its own address to window creation; WindowProc stores it with the handle and
 * routes later messages to the virtual HandleMessage. WindowImplBase offers each message to its
 * own handlers, then HandleCustomMessage, then the UI manager, and finally the class procedure.
 * Its WM_CREATE step selects the skin source, builds the control tree, adds the shadow and calls
 * InitWindow, in that order. Control notifications travel separately, through the chained tables
 * that NotifyPump searches.
 */
#include "skinui/ui_window.h"

#include <windowsx.h>
#include <ntsecapi.h>

#include <cwchar>
#include <vector>

#include "base/scoped_handle.h"
#include "skinui/ui_control.h"
#include "skinui/ui_shadow.h"

namespace SkinUI {

namespace {

// The corner values equal the fallback margins in GetShadowCorner, so the hole covers exactly the
// owner's area. Change both together. An owned popup lies above its owner, so without the hole the
// centre of the image would cover the window.
constexpr wchar_t kDefaultShadowImage[] = L"file='share/shadow.png' corner='4,2,4,6' hole='true'";

// The "ZIPRES" skin archive, read once and kept for the process.
std::vector<uint8_t>& SkinArchiveBlock() {
  // Allocated and not deleted, so no destructor frees the bytes during process exit. CUIManager is
  // handed a pointer into this block, so leave it unchanged once filled.
  static auto* block = new std::vector<uint8_t>();
  return *block;
}

// The wrapper's address is for this process only: a registered message can
// be sent by any program on the desktop, so the question carries a key that
// only this process knows, drawn once from the system's random source.
struct WindowPtrKey {
  WPARAM wparam;
  LPARAM lparam;
};

const WindowPtrKey& ProcessWindowPtrKey() {
  static const WindowPtrKey key = [] {
    WindowPtrKey k = {};
    // Draws again until the source succeeds and the key is not all zero, since a zero key would
    // match a message sent with two zero parameters.
    while (!::RtlGenRandom(&k, sizeof(k)) || (k.wparam == 0 && k.lparam == 0)) {
    }
    return k;
  }();
  return key;
}

}  // namespace

// ---- CWindowWnd ----

UINT CWindowWnd::GetWindowPtrMessage() {
  // Registering the same string gives the same number throughout the session, from a range that
  // does not collide with WM_USER or WM_APP messages.
  static const UINT message = ::RegisterWindowMessageW(L"WM_SKINUI_GETWINDOWPTR");
  return message;
}

// Asks the window itself by message: WindowProc answers with its object when the key matches. A
// window of another class normally leaves the unknown message to DefWindowProcW, which returns 0,
// so the result is null.
CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // A window of another process never holds one of our wrappers.
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  if (process != ::GetCurrentProcessId()) return nullptr;
  const WindowPtrKey& key = ProcessWindowPtrKey();
  return reinterpret_cast<CWindowWnd*>(::SendMessageW(hwnd, GetWindowPtrMessage(), key.wparam, key.lparam));
}

// Runs before each window creation, so it must succeed when the class is already registered. The
// superclass lookup has to be repeated for each object as well, because old_proc_ belongs to the
// object and not to the class.
bool CWindowWnd::RegisterWindowClass() {
  HINSTANCE instance = CUIManager::GetInstance();
  if (!instance) instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (const wchar_t* super = GetSuperClassName()) {
    // Superclassing: the system class's procedure stays behind ours.
    if (!::GetClassInfoExW(nullptr, super, &wc) && !::GetClassInfoExW(instance, super, &wc)) {
      return false;
    }
    // Must be read before lpfnWndProc is replaced below, or the superclass procedure would be
    // lost.
    old_proc_ = wc.lpfnWndProc;
    subclassed_ = true;
  } else {
    wc.style = GetClassStyle();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
  }
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CWindowWnd::WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = GetWindowClassName();
  wc.lpszMenuName = nullptr;
  if (::RegisterClassExW(&wc)) return true;
  // An existing class of the same name is accepted as it is, so objects sharing a class name must
  // also agree on its style and superclass.
  return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* title, DWORD style, DWORD ex_style,
                        const RECT& rc) {
  return Create(parent, title, style, ex_style, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* title, DWORD style, DWORD ex_style, int x,
                        int y, int cx, int cy) {
  if (!RegisterWindowClass()) return nullptr;
  HINSTANCE instance = CUIManager::GetInstance();
  if (!instance) instance = ::GetModuleHandleW(nullptr);
  // Passing |this| lets WindowProc attach the object during WM_NCCREATE. hwnd_ is therefore
  // already set when WM_CREATE arrives, before this call returns.
  HWND hwnd = ::CreateWindowExW(ex_style, GetWindowClassName(), title, style, x, y, cx, cy, parent,
                                nullptr, instance, this);
  return hwnd;
}

void CWindowWnd::ShowWindow(bool show, bool take_focus) {
  if (!::IsWindow(hwnd_)) return;
  ::ShowWindow(hwnd_, show ? (take_focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // The window's final message may delete this object inside the loop (the
  // message box does): the loop keeps what it needs in locals and never
  // touches a member again.
  const HWND hwnd = hwnd_;
  if (!::IsWindow(hwnd)) return 0;
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  // Disabling the owner is what makes the window modal, as the loop below still dispatches
  // messages for the thread's other windows.
  if (owner) ::EnableWindow(owner, FALSE);
  UINT result = 0;
  MSG msg = {};
  bool quit = false;
  while (::IsWindow(hwnd)) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 means an error. Both leave the loop, but only a quit is passed on
    // below.
    if (got == 0 || got == -1) {
      quit = got == 0;
      break;
    }
    // Close(result) posts WM_CLOSE with the result in wparam, and it is picked up here before
    // dispatch. A WM_CLOSE that is sent goes straight to the window procedure, so the result would
    // stay 0.
    if (msg.message == WM_CLOSE && msg.hwnd == hwnd) {
      result = static_cast<UINT>(msg.wParam);
      // The owner must be usable before this window goes, or the system
      // activates some other application's window.
      if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetFocus(owner);
      }
    }
    // The manager sees each message first, and one it reports as consumed is not dispatched.
    if (!CUIManager::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // Repeated here because the window can also disappear without a posted WM_CLOSE.
  if (owner) {
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
  }
  // The nested loop took WM_QUIT out of the queue, so it is posted again with its exit code for
  // the outer loop to end too.
  if (quit) ::PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}

// Returns before the window is gone, so a control's handler can call it and finish normally.
// ShowModal returns |result|.
void CWindowWnd::Close(UINT result) {
  if (::IsWindow(hwnd_)) ::PostMessageW(hwnd_, WM_CLOSE, result, 0);
}

// Centres over the parent of a child window or the owner of a popup, then shifts the window back
// inside the monitor's work area. If that window is absent, hidden or minimised, the work area
// itself is used: a 400 by 300 window in a 1920 by 1040 area at the origin goes to (760,370).
void CWindowWnd::CenterWindow() {
  if (!::IsWindow(hwnd_)) return;
  RECT rc;
  ::GetWindowRect(hwnd_, &rc);
  LONG style = ::GetWindowLongW(hwnd_, GWL_STYLE);
  HWND center = (style & WS_CHILD) ? ::GetParent(hwnd_) : ::GetWindow(hwnd_, GW_OWNER);
  MONITORINFO mi = {sizeof(mi)};
  ::GetMonitorInfoW(::MonitorFromWindow(center ? center : hwnd_, MONITOR_DEFAULTTONEAREST), &mi);
  RECT area = mi.rcWork;
  RECT around = area;
  if (center && ::IsWindowVisible(center) && !::IsIconic(center)) ::GetWindowRect(center, &around);
  int w = rc.right - rc.left;
  int h = rc.bottom - rc.top;
  int x = (around.left + around.right) / 2 - w / 2;
  int y = (around.top + around.bottom) / 2 - h / 2;
  if (x < area.left) {
    x = area.left;
  } else if (x + w > area.right) {
    x = area.right - w;
  }
  if (y < area.top) {
    y = area.top;
  } else if (y + h > area.bottom) {
    y = area.bottom - h;
  }
  ::SetWindowPos(hwnd_, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The size given is that of the client area, and -1 keeps a dimension: (400,-1) on a 300 by 200
// client area asks for 400 by 200. The frame is added from the current styles. A child window is
// treated as having no menu, because its menu handle holds its control id.
void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc;
  if (!::GetClientRect(hwnd_, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  ::AdjustWindowRectEx(&rc, ::GetWindowLongW(hwnd_, GWL_STYLE),
                       ::GetMenu(hwnd_) != nullptr && !(::GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD),
                       ::GetWindowLongW(hwnd_, GWL_EXSTYLE));
  ::SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return ::SendMessageW(hwnd_, msg, wparam, lparam);
}

LRESULT CWindowWnd::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return ::PostMessageW(hwnd_, msg, wparam, lparam);
}

LRESULT CWindowWnd::CallOldProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // For a superclassed window this is the system class's procedure, saved by RegisterWindowClass.
  return ::CallWindowProcW(old_proc_, hwnd_, msg, wparam, lparam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  return CallOldProc(msg, wparam, lparam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  CWindowWnd* self = nullptr;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // The creation parameter must be a CWindowWnd pointer, so windows of these classes have to be
    // made through Create.
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The last message does not reach HandleMessage, so final clean-up belongs in OnFinalMessage.
    // That call may delete the object, as CShadowWindow does, so the link is cleared first and the
    // result is kept in a local.
    if (msg == WM_NCDESTROY && self) {
      LRESULT result = ::CallWindowProcW(self->old_proc_, hwnd, msg, wparam, lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
      self->OnFinalMessage(hwnd);
      return result;
    }
  }
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
  // attached yet.
  if (!self) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  // Answered ahead of HandleMessage, so an override cannot swallow the question. A wrong key gets
  // 0, the same as no object.
  if (msg == GetWindowPtrMessage()) {
    const WindowPtrKey& key = ProcessWindowPtrKey();
    const bool ours = wparam == key.wparam && lparam == key.lparam;
    return ours ? reinterpret_cast<LRESULT>(self) : 0;
  }
  return self->HandleMessage(msg, wparam, lparam);
}

// ---- CNotifyPump ----

bool CNotifyPump::NotifyPump(TUINotify& msg) {
  // A missing sender has an empty name and can match only entries without a control name.
  const std::wstring name = msg.sender ? msg.sender->GetName() : std::wstring();
  // Maps are searched from the most derived class to its bases, and the first match ends the
  // search.
  for (const TNotifyMap* map = GetNotifyMap(); map; map = map->base) {
    const TNotifyMapEntry* generic = nullptr;
    for (size_t i = 0; i < map->count; ++i) {
      const TNotifyMapEntry& e = map->entries[i];
      if (msg.type != e.type) continue;
      if (e.control[0] == L'\0') {
        // An entry without a control name is only remembered, so a named entry later in the same
        // map still wins. With a general click entry followed by one for "okbtn", a click on okbtn
        // runs the second.
        if (!generic) generic = &e;
      } else if (name == e.control) {
        (this->*e.handler)(msg);
        return true;
      }
    }
    // The general entry is used before the base map is tried, so it hides every base entry for the
    // same notification type.
    if (generic) {
      (this->*generic->handler)(msg);
      return true;
    }
  }
  return false;
}

// ---- WindowImplBase ----

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

const TNotifyMap* WindowImplBase::GetNotifyMap() const {
  static const TNotifyMapEntry entries[] = {
      {L"click", L"", NotifyHandler(&WindowImplBase::OnClick)},
  };
  // The null base ends the search, and the count must match the number of entries. A derived map
  // that should keep these buttons working links to this one through its base.
  static const TNotifyMap map = {nullptr, entries, 1};
  return &map;
}

void WindowImplBase::Notify(TUINotify& msg) { NotifyPump(msg); }

UIRect WindowImplBase::GetShadowCorner() const {
  // Without a skin image the default one is drawn, and these margins fit its corners.
  if (manager_.GetShadowImage().empty()) return UIRect{4, 2, 4, 6};
  return manager_.GetShadowSize();
}

void WindowImplBase::OnClick(TUINotify& msg) {
  if (!msg.sender) return;
  const std::wstring& name = msg.sender->GetName();
  if (name == L"closebtn") {
    Close(1);
  } else if (name == L"minbtn") {
    // Posted, so the click notification finishes before the window changes state. OnSysCommand
    // then hands the command to the class procedure.
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    PostMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

// Escape closes with the same result, 1, as the close button. Enter also arrives here but is left
// unhandled, so an override can give it a meaning.
LRESULT WindowImplBase::OnDefaultKey(WPARAM key, bool& handled) {
  if (key == VK_ESCAPE) {
    Close(1);
    handled = true;
  } else {
    handled = false;
  }
  return 0;
}

LRESULT WindowImplBase::MessageHandler(UINT msg, WPARAM wparam, LPARAM, bool& handled) {
  handled = false;
  if (msg == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
    return OnDefaultKey(wparam, handled);
  }
  return 0;
}

CControlUI* WindowImplBase::CreateControl(const wchar_t*) { return nullptr; }

LONG WindowImplBase::GetStyle() {
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so this removes the thin border as
  // well as the title bar.
  return static_cast<LONG>(::GetWindowLongW(hwnd_, GWL_STYLE) & ~WS_CAPTION);
}

void WindowImplBase::SetTransparent(int opacity) {
  manager_.SetTransparent(opacity);
  if (!::IsWindow(hwnd_)) return;
  LONG ex_style = ::GetWindowLongW(hwnd_, GWL_EXSTYLE);
  // A value outside 0 to 255 switches layering off, and the attribute call below then has no
  // effect.
  if (opacity >= 0 && opacity <= 255) {
    ::SetWindowLongW(hwnd_, GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  } else {
    ::SetWindowLongW(hwnd_, GWL_EXSTYLE, ex_style & ~WS_EX_LAYERED);
  }
  ::SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(opacity & 0xFF), LWA_ALPHA);
}

// Does not return, and OnCreate relies on that to use the control tree without another check.
void WindowImplBase::FailSkin() {
  ::MessageBoxW(nullptr, L"加载资源文件失败", L"SkinUI", MB_OK | MB_ICONERROR);
  ::ExitProcess(1);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
  handled = true;
  ::SetWindowLongW(hwnd_, GWL_STYLE, GetStyle() | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  RECT rc;
  ::GetClientRect(hwnd_, &rc);
  ::SetWindowPos(hwnd_, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);

  manager_.Init(hwnd_);
  manager_.AddPreMessageFilter(this);

  const wchar_t* restype = nullptr;
  // The skin source must be chosen before the builder runs, since the builder reads the skin file
  // by name. These CUIManager calls are static, so the choice is not confined to this window.
  switch (GetSourceKind()) {
    case kSourceFolder:
      if (!GetSkinFolder().empty()) CUIManager::SetResourceFolder(GetSkinFolder());
      CUIManager::SetSkinArchive(L"", false);
      break;
    case kSourceArchive:
      CUIManager::SetSkinArchive(GetSkinArchiveName(), true);
      break;
    case kSourceXmlResource:
      restype = L"xml";
      break;
    case kSourceZipResource: {
      std::vector<uint8_t>& block = SkinArchiveBlock();
      // Only the first window loads the resource, and later ones reuse the bytes.
      if (block.empty()) {
        HINSTANCE instance = CUIManager::GetInstance();
        HRSRC info = ::FindResourceW(instance, GetSkinResourceName().c_str(), L"ZIPRES");
        HGLOBAL handle = info ? ::LoadResource(instance, info) : nullptr;
        const void* data = handle ? ::LockResource(handle) : nullptr;
        DWORD size = info ? ::SizeofResource(instance, info) : 0;
        // No archive resource: the window stays, without controls.
        if (!data || size == 0) return 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        block.assign(bytes, bytes + size);
      }
      // Leaves early like a missing resource does, so InitWindow is not called and the window has
      // no control tree.
      if (!CUIManager::SetSkinArchiveMemory(block.data(), block.size())) return 0;
      break;
    }
    default:
      break;
  }

  CSkinBuilder builder;
  CControlUI* root = builder.Create(GetSkinFile(), restype, this, &manager_);
  if (!root) FailSkin();
  manager_.AttachDialog(root);
  manager_.AddNotifier(this);

  // A second shadow on the same owner would hook its procedure twice, which shadow_ prevents. The
  // shadow object belongs to its own window and is not deleted from here.
  if (IsUseShadow() && !shadow_) {
    std::wstring image = manager_.GetShadowImage();
    if (image.empty()) image = kDefaultShadowImage;
    shadow_ = CShadowWindow::Create(hwnd_, &manager_, image, GetShadowCorner());
  }
  // Comes last so that a derived class finds its controls attached and notifications connected.
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wparam, LPARAM, bool& handled) {
  if (::IsIconic(hwnd_)) {
    handled = false;
    return 0;
  }
  // Skips the default handling, which would draw a standard title bar. TRUE lets a deactivation
  // proceed, and the result is ignored on activation.
  return wparam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lparam, bool&) {
  POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::ScreenToClient(hwnd_, &p);
  RECT r;
  ::GetClientRect(hwnd_, &r);
  if (!::IsZoomed(hwnd_)) {
    // The size box gives the width of each resize border, and corners are tested before sides.
    // With 4 on all sides of an 800 by 600 client area, (2,2) is the top left corner and (799,300)
    // the right edge. A maximised window skips this test.
    const UIRect& box = manager_.GetSizeBox();
    if (p.y < r.top + box.top) {
      if (p.x < r.left + box.left) return HTTOPLEFT;
      if (p.x > r.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (p.y > r.bottom - box.bottom) {
      if (p.x < r.left + box.left) return HTBOTTOMLEFT;
      if (p.x > r.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (p.x < r.left + box.left) return HTLEFT;
    if (p.x > r.right - box.right) return HTRIGHT;
  }
  const UIRect& caption = manager_.GetCaptionRect();
  // Left and right are insets from the client edges, but top and bottom are both measured from the
  // top. {0,0,0,30} therefore covers the full width of the first 30 rows.
  if (p.x >= r.left + caption.left && p.x < r.right - caption.right && p.y >= caption.top &&
      p.y < caption.bottom) {
    CControlUI* control = manager_.FindControl(p);
    if (control) {
      const wchar_t* cls = control->GetClass();
      // HTCAPTION lets the system drag the window, which would keep clicks from these three
      // classes, so they stay client area. Another control class that needs clicks inside the
      // caption has to be added here.
      if (_wcsicmp(cls, L"ButtonUI") != 0 && _wcsicmp(cls, L"OptionUI") != 0 &&
          _wcsicmp(cls, L"TextUI") != 0) {
        return HTCAPTION;
      }
    }
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, bool& handled) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  MONITORINFO mi = {sizeof(mi)};
  HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  if (!monitor) monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (::GetMonitorInfoW(monitor, &mi)) {
    // The system expects the maximised position relative to the monitor. With a monitor starting
    // at x 1920 and a work area starting at 1980, the position becomes 60, which leaves the
    // taskbar uncovered.
    RECT work = mi.rcWork;
    ::OffsetRect(&work, -mi.rcMonitor.left, -mi.rcMonitor.top);
    info->ptMaxPosition = {work.left, work.top};
    info->ptMaxSize = {work.right - work.left, work.bottom - work.top};
  }
  // The manager adds the skin's tracking sizes.
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& handled) {
  UISize corner = manager_.GetRoundCorner();
  if (!::IsIconic(hwnd_) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc;
    ::GetWindowRect(hwnd_, &rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    // Region coordinates start at the window's top left corner, hence the shift above. The added 1
    // makes up for the right and bottom edges, which the region excludes.
    HRGN region = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, corner.cx,
                                       corner.cy);
    // The window owns the region from here on.
    if (!::SetWindowRgn(hwnd_, region, TRUE)) ::DeleteObject(region);
  }
  // The manager must still see the new size.
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  // The system uses the low four bits of the command internally, so they are masked off. Posting
  // WM_CLOSE puts it in the queue, where ShowModal can notice it.
  if ((wparam & 0xFFF0) == SC_CLOSE) {
    PostMessage(WM_CLOSE);
    return 0;
  }
  handled = true;
  return CallOldProc(msg, wparam, lparam);
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // Starts as true, so a handler that wants the message to go further must clear it.
  bool handled = true;
  switch (msg) {
    case WM_CREATE: result = OnCreate(msg, wparam, lparam, handled); break;
    case WM_CLOSE: result = OnClose(msg, wparam, lparam, handled); break;
    case WM_DESTROY: result = OnDestroy(msg, wparam, lparam, handled); break;
    case WM_NCACTIVATE: result = OnNcActivate(msg, wparam, lparam, handled); break;
    case WM_NCCALCSIZE: result = OnNcCalcSize(msg, wparam, lparam, handled); break;
    case WM_NCPAINT: result = OnNcPaint(msg, wparam, lparam, handled); break;
    case WM_NCHITTEST: result = OnNcHitTest(msg, wparam, lparam, handled); break;
    case WM_GETMINMAXINFO: result = OnGetMinMaxInfo(msg, wparam, lparam, handled); break;
    case WM_MOUSEWHEEL: result = OnMouseWheel(msg, wparam, lparam, handled); break;
    case WM_MOUSEHOVER: result = OnMouseHover(msg, wparam, lparam, handled); break;
    case WM_SIZE: result = OnSize(msg, wparam, lparam, handled); break;
    case WM_CHAR: result = OnChar(msg, wparam, lparam, handled); break;
    case WM_SYSCOMMAND: result = OnSysCommand(msg, wparam, lparam, handled); break;
    case WM_KEYDOWN: result = OnKeyDown(msg, wparam, lparam, handled); break;
    case WM_KILLFOCUS: result = OnKillFocus(msg, wparam, lparam, handled); break;
    case WM_SETFOCUS: result = OnSetFocus(msg, wparam, lparam, handled); break;
    case WM_LBUTTONDOWN: result = OnLButtonDown(msg, wparam, lparam, handled); break;
    case WM_LBUTTONUP: result = OnLButtonUp(msg, wparam, lparam, handled); break;
    case WM_MOUSEMOVE: result = OnMouseMove(msg, wparam, lparam, handled); break;
    default: handled = false; break;
  }
  if (handled) return result;
  // Reached only with |handled| false, so an override that ignores a message can leave the flag
  // alone.
  result = HandleCustomMessage(msg, wparam, lparam, handled);
  if (handled) return result;
  result = manager_.MessageHandler(msg, wparam, lparam, handled);
  if (handled) return result;
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

// Runs after the handle has been cleared, so nothing here may use hwnd_. An override should call
// this version before deleting the object, so the manager drops its pointers to it.
void WindowImplBase::OnFinalMessage(HWND) {
  manager_.RemovePreMessageFilter(this);
  manager_.RemoveNotifier(this);
  manager_.ReleaseTreeReferences();
}

}  // namespace SkinUI
