// The window side of CUIManager: the paint cycle, input routing, control
// timers, keyboard focus and the pre-translation that modal loops use.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>

#include "skinui/ui_container.h"
#include "skinui/ui_control.h"
#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"

namespace SkinUI {

namespace {

// The managers of the UI thread's windows, in creation order.
std::vector<CUIManager*>& Managers() {
  // The vector is never deleted, so it stays usable while other static objects are destroyed at
  // exit, even if one of them still calls UnregisterManager.
  static auto* managers = new std::vector<CUIManager*>();
  return *managers;
}

// MessageHandler answers this with DeleteDelayed, so controls queued for deletion die in a later
// message and not inside one of their own event handlers.
constexpr UINT kDelayedCleanupMessage = WM_APP + 1;
// Used only until the tooltip window exists; after that WM_MOUSEMOVE asks the tooltip for its own
// initial delay.
constexpr DWORD kFirstHoverTimeMs = 400;

// Pre-order walk (a container before its children, document order).
void ForEachControl(CControlUI* control, const std::function<void(CControlUI*)>& visit) {
  if (!control) return;
  // The control is used again after the visit, so a callback must not delete it. The child count
  // is read anew on each pass.
  visit(control);
  if (auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"))) {
    for (int i = 0; i < container->GetCount(); ++i) ForEachControl(container->GetItemAt(i), visit);
  }
}

bool IsTabStopNow(CControlUI* c) {
  // All four conditions are tested at the moment of the Tab press, so hiding or disabling a
  // control takes it out of the cycle with no bookkeeping.
  return c->IsTabStop() && c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled();
}

wchar_t UpperChar(wchar_t ch) {
  // CharUpperW converts a terminated string in place, hence the second element holding zero.
  wchar_t text[2] = {ch, 0};
  ::CharUpperW(text);
  return text[0];
}

}  // namespace

// TranslateMessage dereferences the entries of the list, so a manager has to be taken out before
// it is destroyed. Removing one that is not listed changes nothing.
void UnregisterManager(CUIManager* manager) {
  auto& list = Managers();
  list.erase(std::remove(list.begin(), list.end(), manager), list.end());
}

// May be called again with another window: the handle is replaced, but the manager keeps its
// single place in the list.
void CUIManager::Init(HWND window) {
  window_ = window;
  if (std::find(Managers().begin(), Managers().end(), this) == Managers().end()) {
    Managers().push_back(this);
  }
}

void CUIManager::AddPreMessageFilter(IMessageFilterUI* filter) {
  // A filter is held once however often it is added, so one removal is enough. Filters run in the
  // order they were added, and the first to report the message as handled ends the run.
  if (std::find(pre_filters_.begin(), pre_filters_.end(), filter) == pre_filters_.end()) {
    pre_filters_.push_back(filter);
  }
}

void CUIManager::RemovePreMessageFilter(IMessageFilterUI* filter) {
  pre_filters_.erase(std::remove(pre_filters_.begin(), pre_filters_.end(), filter),
                     pre_filters_.end());
}

void CUIManager::AddMessageFilter(IMessageFilterUI* filter) {
  if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) {
    filters_.push_back(filter);
  }
}

void CUIManager::RemoveMessageFilter(IMessageFilterUI* filter) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

void CUIManager::AddPostPaint(CControlUI* control) {
  // The order of adding is the paint order: later controls are drawn over earlier ones, and all of
  // them over the tree.
  if (std::find(post_paint_.begin(), post_paint_.end(), control) == post_paint_.end()) {
    post_paint_.push_back(control);
  }
}

void CUIManager::RemovePostPaint(CControlUI* control) {
  post_paint_.erase(std::remove(post_paint_.begin(), post_paint_.end(), control),
                    post_paint_.end());
}

// Clears the pointers by plain assignment, so no leave, button-up or focus event reaches a control
// of the tree being given up. It walks root_ to stop the timers and therefore has to run while
// that tree is still alive; a null root_ is fine.
void CUIManager::ReleaseTreeReferences() {
  focus_ = nullptr;
  hover_ = nullptr;
  click_ = nullptr;
  key_down_ = nullptr;
  ForEachControl(root_, [this](CControlUI* c) { KillTimer(c); });
}

void CUIManager::DeleteDelayed() {
  std::vector<CControlUI*> doomed;
  // The queue is emptied before anything is deleted. A destructor that queues further controls
  // then adds to the fresh vector and not to the one being looped over; those wait for the next
  // call.
  doomed.swap(delayed_cleanup_);
  for (CControlUI* control : doomed) delete control;
}

// ---- Timers ----

bool CUIManager::SetTimer(CControlUI* control, UINT id, UINT elapse_ms) {
  // A pair of control and id has at most one entry. If its timer is running the call fails and the
  // old interval stays; if it was stopped, the entry is started again under the window id it
  // already has.
  for (TUITimer& t : timers_) {
    if (t.control != control || t.id != id) continue;
    if (!t.stopped) return false;
    if (!::SetTimer(t.window, t.window_id, elapse_ms, nullptr)) return false;
    t.stopped = false;
    return true;
  }
  timer_counter_ = (timer_counter_ + 1) % 255;
  // The entry is stored only once Windows has accepted the timer, so timers_ holds no entry for a
  // timer that never started.
  if (!window_ || !::SetTimer(window_, timer_counter_, elapse_ms, nullptr)) return false;
  timers_.push_back(TUITimer{control, id, window_, timer_counter_, false});
  return true;
}

bool CUIManager::KillTimer(CControlUI* control, UINT id) {
  for (TUITimer& t : timers_) {
    if (t.control != control || t.id != id) continue;
    // The entry is marked and not erased. SetTimer can revive it, and a WM_TIMER that was already
    // queued when the timer was killed finds it stopped and is dropped. Killing a stopped timer
    // still returns true; false means the pair was never set.
    if (!t.stopped) {
      if (t.window) ::KillTimer(t.window, t.window_id);
      t.stopped = true;
    }
    return true;
  }
  return false;
}

// Stops the timers of one control whatever their ids, again keeping the entries for reuse.
void CUIManager::KillTimer(CControlUI* control) {
  for (TUITimer& t : timers_) {
    if (t.control != control || t.stopped) continue;
    if (t.window) ::KillTimer(t.window, t.window_id);
    t.stopped = true;
  }
}

UINT CUIManager::GetTimerWindowId(CControlUI* control, UINT id) const {
  for (const TUITimer& t : timers_) {
    // Stopped entries are found too, so a result other than 0 does not mean that the timer is
    // running.
    if (t.control == control && t.id == id) return t.window_id;
  }
  return 0;
}

// ---- Focus ----

bool CUIManager::SetNextTabControl(bool forward) {
  // The list is rebuilt on each call in document order, which makes that order the tab order.
  std::vector<CControlUI*> stops;
  ForEachControl(root_, [&stops](CControlUI* c) {
    if (IsTabStopNow(c)) stops.push_back(c);
  });
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), focus_);
  CControlUI* next;
  // Focus is empty or on a control that is no tab stop now, so the cycle starts at an end. With
  // stops A, B, C, forward gives A and backward gives C.
  if (it == stops.end()) {
    next = forward ? stops.front() : stops.back();
  } else if (forward) {
    // Wraps around: from C forward comes A, and in the branch below from A backward comes C.
    next = (it + 1 == stops.end()) ? stops.front() : *(it + 1);
  } else {
    next = (it == stops.begin()) ? stops.back() : *(it - 1);
  }
  SetFocus(next);
  return true;
}

// ---- Events ----

void CUIManager::SendEvent(CControlUI* control, UIEventKind kind, POINT pt, WPARAM wparam,
                           LPARAM lparam, wchar_t key) {
  // Null is accepted, which lets the callers pass hover_ or click_ without testing them first.
  if (!control) return;
  TUIEvent event;
  event.kind = kind;
  event.sender = control;
  event.timestamp = ::GetTickCount();
  event.point = pt;
  event.wparam = wparam;
  event.lparam = lparam;
  event.key = key;
  // GetKeyState sets the top bit of a SHORT for a pressed key, so a negative value means down. The
  // state belongs to the message being processed, not to the instant of the call.
  if (::GetKeyState(VK_CONTROL) < 0) event.key_state |= MK_CONTROL;
  if (::GetKeyState(VK_SHIFT) < 0) event.key_state |= MK_SHIFT;
  // Runs the handler synchronously, and the handler may call back into the manager. Callers
  // therefore update hover_, click_ or key_down_ before they send the event.
  control->DoEvent(event);
}

void CUIManager::ShowTooltip(CControlUI* control, POINT pt) {
  if (!control || control->GetToolTip().empty()) return;
  // The tooltip window is created on the first hover that needs it. If creation fails tooltip_
  // stays null and a later hover tries again.
  if (!tooltip_) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                 GetInstance(), nullptr);
    if (!tooltip_) return;
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  info.hwnd = window_;
  // The whole window is registered as a single tool, since controls have no window of their own to
  // identify them. Its text is replaced by TTM_UPDATETIPTEXTW for whichever control is under the
  // mouse.
  info.uId = reinterpret_cast<UINT_PTR>(window_);
  info.lpszText = const_cast<wchar_t*>(control->GetToolTip().c_str());
  ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  // Tracking tooltips are placed in screen coordinates. The offset added below keeps the tip from
  // opening under the pointer.
  POINT screen = pt;
  ::ClientToScreen(window_, &screen);
  ::SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 20));
  ::SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

// ---- Painting ----

bool CUIManager::EnsureOffscreen(int width, int height) {
  // The surface is kept only on an exact match of size; a smaller paint area also gets a new one.
  // This matters to PaintLayered, which hands the whole surface to the window.
  if (offscreen_bitmap_ && offscreen_size_.cx == width && offscreen_size_.cy == height) {
    return true;
  }
  offscreen_bitmap_.Reset(CUIRender::CreateSurface(width, height, &offscreen_bits_));
  // A failed creation records 0 by 0, so the stored size never describes a surface that does not
  // exist.
  offscreen_size_ = offscreen_bitmap_ ? SIZE{width, height} : SIZE{0, 0};
  return static_cast<bool>(offscreen_bitmap_);
}

void CUIManager::PaintLayered(const RECT& client) {
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  LONG ex_style = ::GetWindowLongW(window_, GWL_EXSTYLE);
  // UpdateLayeredWindow works only on a window with this style, so it is put back if something has
  // removed it.
  if (!(ex_style & WS_EX_LAYERED)) ::SetWindowLongW(window_, GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  if (width <= 0 || height <= 0 || !EnsureOffscreen(width, height)) return;
  // The whole surface every time: what is not drawn must be see-through.
  std::fill(offscreen_bits_, offscreen_bits_ + static_cast<size_t>(width) * height, 0u);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, offscreen_bitmap_.Get());
  root_->DoPaint(dc, client);
  // Loops over a copy, because a control may add or remove post-paint entries while it draws.
  for (CControlUI* control : std::vector<CControlUI*>(post_paint_)) control->DoPaint(dc, client);
  ::GdiFlush();
  // The surface must still be selected into dc here, and GDI's batched drawing has been flushed,
  // so the window receives the finished pixels.
  CUIRender::PresentLayered(window_, dc, width, height);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
}

void CUIManager::Paint() {
  RECT update;
  // Nothing is invalid, so there is nothing to lay out or draw.
  if (!::GetUpdateRect(window_, &update, FALSE)) return;
  // Without a tree the region still has to be validated by BeginPaint and EndPaint, or Windows
  // would keep sending WM_PAINT.
  if (!root_) {
    PAINTSTRUCT ps;
    ::BeginPaint(window_, &ps);
    ::EndPaint(window_, &ps);
    return;
  }
  SIZE area = {update.right - update.left, update.bottom - update.top};
  bool size_changed = area.cx != last_paint_size_.cx || area.cy != last_paint_size_.cy;
  last_paint_size_ = area;

  RECT client;
  ::GetClientRect(window_, &client);
  if (update_needed_) {
    // Cleared before the layout runs, so a request made during SetPos or by a handler sets it
    // again and is picked up after painting.
    update_needed_ = false;
    if (!::IsRectEmpty(&client)) root_->SetPos(client);
    if (first_layout_) {
      // Cleared before the notification, so windowinit is sent once even if its handler causes
      // another paint.
      first_layout_ = false;
      SendNotify(root_, L"windowinit");
    }
    // Each handler may drop the tree, so root_ is tested again before each further notification.
    // If it is gone, Paint starts over and takes the branch that only validates the region.
    if (root_) SendNotify(root_, L"windowresized");
    if (root_ && size_changed) SendNotify(root_, L"window_size_changed");
    // A notification handler may have dropped the tree.
    if (!root_) return Paint();
  }
  // Comes after the layout and the windowinit handlers, so that the first tab stop is chosen from
  // controls in their final state.
  if (focus_needed_) {
    focus_needed_ = false;
    SetNextTabControl(true);
  }

  PAINTSTRUCT ps;
  HDC screen = ::BeginPaint(window_, &ps);
  // Layered windows are drawn through their own surface. BeginPaint is still needed around this
  // branch to validate the update region.
  if (background_transparent_) {
    PaintLayered(client);
  } else if (offscreen_ && EnsureOffscreen(client.right, client.bottom)) {
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, offscreen_bitmap_.Get());
    // Saves the state so that the clip to the dirty rectangle set next can be undone before the DC
    // is torn down.
    int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
    root_->DoPaint(dc, ps.rcPaint);
    for (CControlUI* control : std::vector<CControlUI*>(post_paint_)) {
      control->DoPaint(dc, ps.rcPaint);
    }
    ::RestoreDC(dc, saved);
    ::GdiFlush();
    ::BitBlt(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
  } else {
    // Taken when buffering is off and also when no surface could be created, so the window is
    // still drawn.
    root_->DoPaint(screen, ps.rcPaint);
  }
  // Outlines the repainted area for debugging. A layered window is skipped because its picture
  // does not come from this DC.
  if (show_update_rect_ && !background_transparent_) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(220, 0, 0));
    HGDIOBJ old_pen = ::SelectObject(screen, pen);
    HGDIOBJ old_brush = ::SelectObject(screen, ::GetStockObject(HOLLOW_BRUSH));
    ::Rectangle(screen, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
    ::SelectObject(screen, old_brush);
    ::SelectObject(screen, old_pen);
    ::DeleteObject(pen);
  }
  ::EndPaint(window_, &ps);
  // A control asked for another layout while painting.
  if (update_needed_) ::InvalidateRect(window_, nullptr, FALSE);
}

// ---- Routing ----

LRESULT CUIManager::MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (!window_) return 0;
  // Notifications queued earlier are delivered before the message is looked at, so filters and
  // controls see their effects. The second drain at the end covers those queued by the message
  // itself.
  DrainAsyncNotify();
  // A copy, because a filter may add or remove filters while it runs. The first one to set its
  // flag ends the routing, and the controls do not see the message.
  for (IMessageFilterUI* filter : std::vector<IMessageFilterUI*>(filters_)) {
    bool filtered = false;
    LRESULT result = filter->MessageHandler(msg, wparam, lparam, filtered);
    if (filtered) {
      handled = true;
      return result;
    }
  }
  LRESULT result = 0;
  POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (msg) {
    case kDelayedCleanupMessage:
      DeleteDelayed();
      handled = true;
      break;
    case WM_CLOSE: {
      // Hovered and pressed controls are sent their closing events so that they can leave those
      // states. The message stays unhandled, so the caller can go on with closing the window.
      SendEvent(hover_, UIEventKind::MouseLeave, last_mouse_);
      hover_ = nullptr;
      SendEvent(click_, UIEventKind::ButtonUp, last_mouse_);
      click_ = nullptr;
      SetFocus(nullptr);
      if (HWND owner = ::GetWindow(window_, GW_OWNER)) ::SetFocus(owner);
      break;
    }
    case WM_ERASEBKGND:
      // Claims the erase as done: Paint draws the background itself, and erasing first would
      // flicker.
      handled = true;
      result = 1;
      break;
    case WM_PAINT:
      Paint();
      handled = true;
      break;
    case WM_SIZE:
      if (focus_) SendEvent(focus_, UIEventKind::WindowSize, last_mouse_, wparam, lparam);
      if (root_) {
        // Only marks the layout as due. The work is done in Paint, so several size messages before
        // the next paint cost one layout.
        update_needed_ = true;
        ::InvalidateRect(window_, nullptr, FALSE);
      }
      handled = true;
      break;
    case WM_TIMER:
      for (const TUITimer& t : timers_) {
        if (t.window == window_ && t.window_id == wparam && !t.stopped) {
          CControlUI* control = t.control;
          // The handler may set new timers and so reallocate timers_. That is harmless only
          // because t.id is read before the call and the loop ends right after it.
          SendEvent(control, UIEventKind::Timer, last_mouse_, t.id, 0);
          break;
        }
      }
      handled = true;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // A limit of 0 means not set and leaves the value Windows has filled in.
      if (min_info_.cx > 0) info->ptMinTrackSize.x = min_info_.cx;
      if (min_info_.cy > 0) info->ptMinTrackSize.y = min_info_.cy;
      if (max_info_.cx > 0) info->ptMaxTrackSize.x = max_info_.cx;
      if (max_info_.cy > 0) info->ptMaxTrackSize.y = max_info_.cy;
      break;
    }
    case WM_MOUSEMOVE: {
      // TrackMouseEvent reports once and then stops, so tracking is armed again by the first move
      // after a hover or leave message.
      if (!mouse_tracking_) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, window_, kFirstHoverTimeMs};
        if (tooltip_) {
          track.dwHoverTime =
              static_cast<DWORD>(::SendMessageW(tooltip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
        }
        ::TrackMouseEvent(&track);
        mouse_tracking_ = true;
      }
      last_mouse_ = pt;
      CControlUI* control = FindControl(pt);
      // A control found here may belong to another manager, which sends it its own events.
      if (control && control->GetManager() != this) control = nullptr;
      if (control != hover_) {
        CControlUI* old = hover_;
        // hover_ is switched before either event goes out, so a handler that causes another mouse
        // message does not trigger the same change twice.
        hover_ = control;
        SendEvent(old, UIEventKind::MouseLeave, pt);
        if (tooltip_) ::SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, 0);
        SendEvent(hover_, UIEventKind::MouseEnter, pt);
      }
      // While a button is held, the pressed control gets the moves even outside its bounds;
      // dragging depends on this.
      SendEvent(click_ ? click_ : hover_, UIEventKind::MouseMove, pt, wparam, lparam);
      handled = true;
      break;
    }
    case WM_MOUSEHOVER: {
      mouse_tracking_ = false;
      CControlUI* control = FindControl(pt);
      if (control) ShowTooltip(control, pt);
      SendEvent(hover_, UIEventKind::MouseHover, pt, wparam, lparam);
      HWND focus = ::GetFocus();
      wchar_t cls[64] = {};
      // An embedded browser holding the keyboard focus gives it back once the mouse rests over the
      // skinned part of the window.
      if (focus && ::GetClassNameW(focus, cls, 64) && lstrcmpW(cls, L"Internet Explorer_Server") == 0) {
        ::SetFocus(window_);
      }
      handled = true;
      break;
    }
    case WM_MOUSELEAVE:
      mouse_tracking_ = false;
      if (tooltip_) ::SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, 0);
      // During a captured drag the hovered control is kept, although the pointer has left the
      // window.
      if (hover_ && !captured_) {
        CControlUI* old = hover_;
        hover_ = nullptr;
        SendEvent(old, UIEventKind::MouseLeave, last_mouse_);
      }
      handled = true;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      HWND focus = ::GetFocus();
      // Takes the keyboard focus only if it is outside this window, so a native child such as an
      // edit box is not robbed of it here.
      if (msg != WM_RBUTTONDOWN && focus != window_ && !::IsChild(window_, focus)) {
        ::SetFocus(window_);
      }
      last_mouse_ = pt;
      CControlUI* control = FindControl(pt);
      if (!control || control->GetManager() != this) break;
      if (msg == WM_RBUTTONDOWN) {
        SendEvent(control, UIEventKind::RButtonDown, pt, wparam, lparam);
        handled = true;
        break;
      }
      ::SetCapture(window_);
      captured_ = true;
      click_ = control;
      SendEvent(control, msg == WM_LBUTTONDOWN ? UIEventKind::ButtonDown : UIEventKind::DblClick,
                pt, wparam, lparam);
      handled = true;
      break;
    }
    case WM_LBUTTONUP: {
      last_mouse_ = pt;
      if (captured_) {
        captured_ = false;
        ::ReleaseCapture();
      }
      // The release goes to the control that was pressed, wherever the pointer is now. click_ is
      // cleared first because the handler may start new input or close the window.
      CControlUI* control = click_;
      click_ = nullptr;
      SendEvent(control, UIEventKind::ButtonUp, pt, wparam, lparam);
      handled = control != nullptr;
      break;
    }
    case WM_CAPTURECHANGED:
      captured_ = false;
      break;
    case WM_MOUSEWHEEL: {
      // Unlike the button and move messages, the wheel message carries screen coordinates, so they
      // are converted before the hit test. WM_CONTEXTMENU below does the same.
      POINT client = pt;
      ::ScreenToClient(window_, &client);
      CControlUI* control = FindControl(client);
      if (control && control->GetManager() == this) {
        SendEvent(control, UIEventKind::ScrollWheel, client, wparam, lparam);
        handled = true;
      }
      break;
    }
    case WM_CONTEXTMENU: {
      POINT client = pt;
      ::ScreenToClient(window_, &client);
      CControlUI* control = FindControl(client);
      if (control && control->GetManager() == this) {
        SendEvent(control, UIEventKind::ContextMenu, client, wparam, lparam);
        handled = true;
      }
      break;
    }
    case WM_KEYDOWN:
      if (focus_) {
        // Remembers who got the key press, so that the release goes to the same control even if
        // the press moved the focus.
        key_down_ = focus_;
        SendEvent(focus_, UIEventKind::KeyDown, last_mouse_, wparam, lparam,
                  static_cast<wchar_t>(wparam));
        handled = true;
      }
      break;
    case WM_KEYUP:
      if (key_down_) {
        CControlUI* control = key_down_;
        key_down_ = nullptr;
        SendEvent(control, UIEventKind::KeyUp, last_mouse_, wparam, lparam,
                  static_cast<wchar_t>(wparam));
        handled = true;
      }
      break;
    case WM_CHAR:
      if (focus_) {
        SendEvent(focus_, UIEventKind::Char, last_mouse_, wparam, lparam,
                  static_cast<wchar_t>(wparam));
        handled = true;
      }
      break;
    case WM_SETCURSOR: {
      // Borders and caption are left to the default handling, which shows the sizing cursors.
      if (LOWORD(lparam) != HTCLIENT) break;
      POINT cursor;
      ::GetCursorPos(&cursor);
      ::ScreenToClient(window_, &cursor);
      CControlUI* control = FindControl(cursor);
      if (control && control->GetManager() == this && control->WantsCursor()) {
        SendEvent(control, UIEventKind::SetCursor, cursor, wparam, lparam);
      } else {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      }
      handled = true;
      // TRUE stops Windows from setting a cursor of its own after this one.
      result = TRUE;
      break;
    }
    default:
      break;
  }
  DrainAsyncNotify();
  return result;
}

// Returns true when the message has been used up; a modal loop must then not dispatch it.
bool CUIManager::TranslateMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return false;
  // The manager of the window, or of its nearest ancestor that has one.
  CUIManager* manager = nullptr;
  for (HWND w = msg->hwnd; w && !manager; w = ::GetParent(w)) {
    for (CUIManager* m : Managers()) {
      if (m->window_ == w) {
        manager = m;
        break;
      }
    }
    // GetParent returns the owner for a popup. Stopping at the first window that is not a child
    // keeps a dialog's keys from reaching the manager of the window that owns it.
    if (!(::GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) break;
  }
  if (!manager) return false;
  for (IMessageFilterUI* filter : std::vector<IMessageFilterUI*>(manager->pre_filters_)) {
    bool handled = false;
    // The filter's result is dropped; only the flag decides whether the message goes on.
    filter->MessageHandler(msg->message, msg->wParam, msg->lParam, handled);
    if (handled) return true;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
    // Shift not pressed means forward. Tab is consumed even if the window has no tab stop.
    manager->SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
    return true;
  }
  if (msg->message == WM_SYSCHAR) {
    wchar_t ch = UpperChar(static_cast<wchar_t>(msg->wParam));
    CControlUI* target = nullptr;
    ForEachControl(manager->root_, [&](CControlUI* c) {
      // Both sides are upper-cased, so Alt+s finds a shortcut given as S. If several controls
      // share a letter, the first visible and enabled one in document order wins.
      if (!target && c->GetShortcut() && UpperChar(c->GetShortcut()) == ch && c->IsVisible() &&
          c->IsEnabled()) {
        target = c;
      }
    });
    if (target) {
      // Focus moves before the activation, so whatever Activate triggers already sees the new
      // focus.
      manager->SetFocus(target);
      target->Activate();
      return true;
    }
  }
  return false;
}

}  // namespace SkinUI
