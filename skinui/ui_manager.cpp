/*
 * Keeps what one window's control tree shares: fonts, decoded images, the name table, the focus
 * and the skin's window attributes. AttachDialog takes over a tree, hands the manager to its
 * controls and then fills the name table that FindControl reads. The manager holds plain pointers
 * to controls in many places, so a dying control has to pass through ReapObjects, which clears
 * them. Notifications run at once on the caller's stack, or wait in a locked queue until
 * DrainAsyncNotify delivers them by the same path.
 */
#include "skinui/ui_manager.h"

#include <algorithm>
#include <cwchar>

#include "skinui/ui_container.h"
#include "skinui/ui_control.h"
#include "skinui/ui_render.h"

namespace SkinUI {

void UnregisterManager(CUIManager* manager);

CUIManager::CUIManager() {
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  lf.lfCharSet = DEFAULT_CHARSET;
  default_font_.face = lf.lfFaceName;
  // A negative lfHeight states the character height, so -11 is stored as size 11. FillFont negates
  // it back.
  default_font_.size = -lf.lfHeight;
  default_font_.font.Reset(::CreateFontIndirectW(&lf));
  HDC dc = GetMeasureDC();
  // Text metrics are read from whatever font the context has selected. The old object goes back
  // afterwards, so the shared context does not hold on to this font.
  HGDIOBJ old = ::SelectObject(dc, default_font_.font.Get());
  ::GetTextMetricsW(dc, &default_font_.metrics);
  ::SelectObject(dc, old);
}

CUIManager::~CUIManager() {
  // The tree goes first: its controls reach back here while they die.
  CControlUI* root = root_;
  // Cleared before the delete, so a control that calls back while dying finds no root to search or
  // lay out.
  root_ = nullptr;
  delete root;
  // Trees replaced by AttachDialog may still be waiting here for their posted message.
  DeleteDelayed();
  for (TUITimer& t : timers_) {
    // The system knows the timer by |window_id|, not by the control's own id.
    if (!t.stopped && t.window) ::KillTimer(t.window, t.window_id);
  }
  timers_.clear();
  if (tooltip_ && ::IsWindow(tooltip_)) ::DestroyWindow(tooltip_);
  UnregisterManager(this);
  if (measure_dc_) ::DeleteDC(measure_dc_);
}

HDC CUIManager::GetMeasureDC() {
  // Created on first use and then reused for all measuring; the destructor deletes it.
  if (!measure_dc_) measure_dc_ = ::CreateCompatibleDC(nullptr);
  return measure_dc_;
}

// ---- Window attributes ----

void CUIManager::SetInitSize(int cx, int cy) {
  // The window is resized only while no tree is attached; later calls just store the size.
  init_size_ = {cx, cy};
  if (!root_ && window_) {
    ::SetWindowPos(window_, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CUIManager::SetTransparent(int opacity) { opacity_ = std::clamp(opacity, 0, 255); }

// Names must match exactly, including case, and an unknown name is ignored. Both pointers must be
// non-null.
void CUIManager::SetWindowAttribute(const wchar_t* name, const wchar_t* value) {
  using namespace values;
  std::wstring_view n(name);
  if (n == L"size") {
    UISize s = ParseSize(value);
    SetInitSize(s.cx, s.cy);
  } else if (n == L"caption") {
    SetCaptionRect(ParseRect(value));
  } else if (n == L"sizebox") {
    SetSizeBox(ParseRect(value));
  } else if (n == L"mininfo") {
    UISize s = ParseSize(value);
    SetMinInfo(s.cx, s.cy);
  } else if (n == L"maxinfo") {
    UISize s = ParseSize(value);
    SetMaxInfo(s.cx, s.cy);
  } else if (n == L"roundcorner") {
    UISize s = ParseSize(value);
    SetRoundCorner(s.cx, s.cy);
  } else if (n == L"bktrans") {
    SetBackgroundTransparent(ParseBool(value));
  } else if (n == L"bktransrefresh") {
    background_transparent_refresh_ = ParseBool(value);
  } else if (n == L"alpha") {
    SetTransparent(ParseInt(value));
  } else if (n == L"showdirty") {
    show_update_rect_ = ParseBool(value);
  } else if (n == L"useshadow") {
    SetUseShadow(ParseBool(value));
  } else if (n == L"shadowimage") {
    shadow_image_ = value;
  } else if (n == L"shadowsize") {
    shadow_size_ = ParseRect(value);
  } else if (n == L"defaultfontcolor") {
    default_font_color_ = ParseColor(value);
  } else if (n == L"disabledfontcolor") {
    default_disabled_color_ = ParseColor(value);
  } else if (n == L"linkfontcolor") {
    default_link_color_ = ParseColor(value);
  } else if (n == L"linkhoverfontcolor") {
    default_link_hover_color_ = ParseColor(value);
  } else if (n == L"selectedcolor") {
    default_selected_color_ = ParseColor(value);
  }
}

// ---- Tree ----

void CUIManager::AttachDialog(CControlUI* root) {
  // A visible window lets the old control hear of its focus loss while its tree is still attached.
  // Otherwise the pointer is simply dropped below.
  if (focus_ && window_ && ::IsWindowVisible(window_)) {
    SetFocus(nullptr);
  }
  focus_ = nullptr;
  hover_ = nullptr;
  click_ = nullptr;
  key_down_ = nullptr;
  // The old tree may be on the call stack (a click that swaps the tree):
  // it goes when WM_APP+1 arrives.
  if (root_ && root_ != root) {
    // Attaching the current root again must not queue it, or the live tree would be deleted later.
    delayed_cleanup_.push_back(root_);
    if (window_) ::PostMessageW(window_, WM_APP + 1, 0, 0);
  }
  root_ = root;
  // The table points into the old tree, so it is emptied before anything can look up a name there.
  names_.clear();
  first_layout_ = true;
  update_needed_ = true;
  focus_needed_ = !(window_ && (::GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_NOACTIVATE));
  if (!root_) return;
  // Names are registered after this call, so a name that a control takes while it is initialised
  // is included.
  root_->SetManager(this, nullptr, true);
  RegisterNames(root_);
}

void CUIManager::RegisterNames(CControlUI* control) {
  // Children before their container, in document order; a later entry for
  // a name replaces the earlier one.
  if (auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"))) {
    for (int i = 0; i < container->GetCount(); ++i) RegisterNames(container->GetItemAt(i));
  }
  if (!control->GetName().empty()) names_[control->GetName()] = control;
}

// Drops the manager's references to one control, not to its children; those need calls of their
// own.
void CUIManager::ReapObjects(CControlUI* control) {
  if (focus_ == control) focus_ = nullptr;
  if (hover_ == control) hover_ = nullptr;
  if (click_ == control) click_ = nullptr;
  if (key_down_ == control) key_down_ = nullptr;
  if (root_ == control) root_ = nullptr;
  KillTimer(control);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [control](const TUITimer& t) { return t.control == control; }),
                timers_.end());
  RemovePostPaint(control);
  auto it = names_.find(control->GetName());
  // With duplicate names the entry may belong to another control, which must stay findable.
  if (it != names_.end() && it->second == control) names_.erase(it);
  _BaseModule::CAutoLocker lock(async_lock_);
  // The records stay queued with a null sender, which DrainAsyncNotify skips. The lock is needed
  // because other threads may be adding records.
  for (auto& n : async_queue_) {
    if (n.sender == control) n.sender = nullptr;
  }
}

CControlUI* CUIManager::FindControl(const std::wstring& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

CControlUI* CUIManager::FindControl(POINT point) const {
  return root_ ? root_->FindControlAt(point) : nullptr;
}

void CUIManager::LayoutRoot(const RECT& client, bool force) {
  if (!root_ || (!update_needed_ && !force)) return;
  // Cleared before SetPos, so a NeedUpdate raised during the layout survives for the next pass.
  update_needed_ = false;
  if (!::IsRectEmpty(&client)) root_->SetPos(client);
}

void CUIManager::Invalidate(const RECT& rect) {
  // InvalidateRect with a null window would repaint every window on the screen, hence the check.
  if (window_) ::InvalidateRect(window_, &rect, FALSE);
}

void CUIManager::SetFocus(CControlUI* control) {
  if (focus_ == control) return;
  if (focus_) {
    TUIEvent event;
    event.kind = UIEventKind::KillFocus;
    // The event goes to the old control but names the one about to gain the focus, or null.
    event.sender = control;
    event.timestamp = ::GetTickCount();
    CControlUI* old = focus_;
    // Cleared before the event, so a handler that calls SetFocus again cannot trigger a second
    // KillFocus for the same control.
    focus_ = nullptr;
    old->DoEvent(event);
    SendNotify(old, L"killfocus");
  }
  // If the new control is refused here, the focus stays empty; the old control has already lost
  // it.
  if (control && control->GetManager() == this && control->IsVisible() && control->IsEnabled()) {
    focus_ = control;
    TUIEvent event;
    event.kind = UIEventKind::SetFocus;
    event.sender = control;
    event.timestamp = ::GetTickCount();
    control->DoEvent(event);
    SendNotify(control, L"setfocus");
  }
}

// ---- Notifications ----

void CUIManager::AddNotifier(INotifyUI* notifier) {
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
    notifiers_.push_back(notifier);
  }
}

void CUIManager::RemoveNotifier(INotifyUI* notifier) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void CUIManager::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wparam, LPARAM lparam,
                            bool async) {
  TUINotify msg;
  msg.type = type;
  msg.sender = sender;
  msg.wparam = wparam;
  msg.lparam = lparam;
  msg.timestamp = ::GetTickCount();
  msg.mouse = last_mouse_;
  if (async) {
    _BaseModule::CAutoLocker lock(async_lock_);
    // Only the record is stored here; no handler runs on the calling thread.
    async_queue_.push_back(std::move(msg));
    return;
  }
  Deliver(msg);
}

void CUIManager::Deliver(TUINotify& msg) {
  CControlUI* sender = msg.sender;
  // Without the empty check, a sender with no handlers would count as having consumed the message.
  if (sender && !sender->GetNotifyHandlers().empty()) {
    // A copy: a handler may add handlers.
    auto handlers = sender->GetNotifyHandlers();
    bool consumed = true;
    for (auto& handler : handlers) {
      // The first handler to return false ends the round and passes the message on to the
      // notifiers. If the second of three does so, the third is not called.
      if (!handler(msg)) {
        consumed = false;
        break;
      }
    }
    if (consumed) return;
  }
  // A copy of the list: a notifier may add or remove notifiers.
  std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) {
    // A notifier removed by an earlier one is still in the copy and may be gone, so it is skipped.
    // One added meanwhile waits for the next message.
    if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) continue;
    notifier->Notify(msg);
    // A notifier can stop the round by setting the sender to null.
    if (msg.sender == nullptr && sender != nullptr) break;
  }
}

void CUIManager::DrainAsyncNotify() {
  for (;;) {
    TUINotify msg;
    {
      // The lock covers only taking the oldest record. Delivery runs outside it, so other threads
      // can keep queuing while handlers work.
      _BaseModule::CAutoLocker lock(async_lock_);
      if (async_queue_.empty()) return;
      msg = std::move(async_queue_.front());
      async_queue_.erase(async_queue_.begin());
    }
    // A sender destroyed while its notification waited is gone.
    if (!msg.sender) continue;
    Deliver(msg);
  }
}

// ---- Fonts ----

void CUIManager::FillFont(TUIFont* font, const std::wstring& face, int size, bool bold,
                          bool underline, bool italic) {
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  lf.lfCharSet = DEFAULT_CHARSET;
  // The face name field holds 31 characters and its terminator.
  std::wstring name = face.substr(0, LF_FACESIZE - 1);
  // The count includes the terminator, at most 31 + 1 = 32 characters, and cuts off what remains
  // of a longer stock name.
  std::wmemcpy(lf.lfFaceName, name.c_str(), name.size() + 1);
  lf.lfHeight = -size;
  if (bold) lf.lfWeight += FW_BOLD;
  if (underline) lf.lfUnderline = TRUE;
  if (italic) lf.lfItalic = TRUE;
  font->face = name;
  font->size = size;
  font->bold = bold;
  font->underline = underline;
  font->italic = italic;
  font->font.Reset(::CreateFontIndirectW(&lf));
  HDC dc = GetMeasureDC();
  HGDIOBJ old = ::SelectObject(dc, font->font.Get());
  ::GetTextMetricsW(dc, &font->metrics);
  ::SelectObject(dc, old);
}

HFONT CUIManager::AddFont(const std::wstring& face, int size, bool bold, bool underline,
                          bool italic) {
  auto font = std::make_unique<TUIFont>();
  FillFont(font.get(), face, size, bold, underline, italic);
  HFONT handle = static_cast<HFONT>(font->font.Get());
  // A font's index is its position here, and nothing looks for an equal font first. The unique_ptr
  // keeps references from GetFontInfo valid while the table grows.
  fonts_.push_back(std::move(font));
  return handle;
}

void CUIManager::SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline,
                                bool italic) {
  FillFont(&default_font_, face, size, bold, underline, italic);
}

HFONT CUIManager::GetFont(int index) const {
  return static_cast<HFONT>(GetFontInfo(index).font.Get());
}

const TUIFont& CUIManager::GetFontInfo(int index) const {
  // With three fonts, 0 to 2 are valid, while -1 and 3 give the default font.
  if (index < 0 || index >= GetFontCount()) return default_font_;
  return *fonts_[index];
}

// ---- Images ----

const TUIImage* CUIManager::GetImage(const std::wstring& name, const wchar_t* restype,
                                     uint32_t mask) {
  if (name.empty()) return nullptr;
  // The name alone is the key; |restype| and |mask| matter only when the image is loaded.
  auto it = images_.find(name);
  if (it != images_.end()) return it->second.get();
  std::unique_ptr<TUIImage> image = CUIRender::LoadImage(name, restype, mask);
  if (!image) return nullptr;
  // The map owns the image, and the returned pointer stays valid when later images are added.
  return images_.emplace(name, std::move(image)).first->second.get();
}

}  // namespace SkinUI
