/*
 * Implements the state, attribute parsing, event handling and painting that controls share.
 * Setters that change the look call Invalidate to repaint item_, while those that change layout
 * inputs or visibility call NeedParentUpdate so that the parent lays out again; both do nothing
 * without a manager. DoPaint records the clipped area in paint_dirty_ before the paint steps, and
 * DrawImage relies on it. Events without a case in DoEvent climb to the parent.
 */
#include "skinui/ui_control.h"

#include <algorithm>
#include <cwchar>

#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"

namespace SkinUI {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  if (manager_) manager_->ReapObjects(this);
}

const wchar_t* CControlUI::GetClass() const { return L"ControlUI"; }

void* CControlUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"Control") == 0) return this;
  return nullptr;
}

void CControlUI::SetText(const std::wstring& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void CControlUI::SetManager(CUIManager* manager, CControlUI* parent, bool init) {
  manager_ = manager;
  parent_ = parent;
  if (init && manager_) DoInit();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // The flag is cleared here first, so a control without a manager loses its focus state too.
  if (focused_ && !visible_) {
    focused_ = false;
    if (manager_ && manager_->GetFocus() == this) manager_->SetFocus(nullptr);
  }
  NeedParentUpdate();
}

// Leaves visible_ alone, so the control's own choice returns when the ancestor is shown again. No
// layout is requested either; that is left to the control whose SetVisible started the change.
void CControlUI::SetInternVisible(bool visible) {
  internal_visible_ = visible;
  if (!visible && focused_ && manager_ && manager_->GetFocus() == this) manager_->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

// An inverted rectangle collapses to zero size: left 10 and right 4 give right 10. Old and new
// areas are both invalidated, or a move would leave the previous picture behind.
void CControlUI::SetPos(const RECT& rect) {
  RECT r = rect;
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  RECT old = item_;
  item_ = r;
  if (!manager_) return;
  manager_->Invalidate(old);
  manager_->Invalidate(item_);
}

// Negative widths are ignored, which the pos attribute relies on; zero is stored.
void CControlUI::SetFixedWidth(int width) {
  if (width < 0) return;
  fixed_width_ = width;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  if (height < 0) return;
  fixed_height_ = height;
  NeedParentUpdate();
}

void CControlUI::SetFixedXY(int x, int y) {
  fixed_x_ = x;
  fixed_y_ = y;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int v) {
  if (v >= 0) min_width_ = v, NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int v) {
  if (v >= 0) max_width_ = v, NeedParentUpdate();
}
void CControlUI::SetMinHeight(int v) {
  if (v >= 0) min_height_ = v, NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int v) {
  if (v >= 0) max_height_ = v, NeedParentUpdate();
}

void CControlUI::SetPadding(const UIRect& padding) {
  padding_ = padding;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool value) {
  if (float_ == value) return;
  float_ = value;
  NeedParentUpdate();
}

// One fixed side is enough: a width of 80 alone gives 80 by 0.
UISize CControlUI::EstimateSize(UISize) {
  if (fixed_width_ > 0 || fixed_height_ > 0) return {fixed_width_, fixed_height_};
  return {0, 0};
}

void CControlUI::SetBkColor(uint32_t color) {
  if (bk_color_ == color) return;
  bk_color_ = color;
  Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
  if (bk_image_ == image) return;
  bk_image_ = image;
  Invalidate();
}

void CControlUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  using namespace values;
  std::wstring_view n(name);
  if (n == L"name") {
    SetName(value);
  } else if (n == L"text") {
    SetText(value);
  } else if (n == L"tooltip") {
    SetToolTip(value);
  } else if (n == L"width") {
    SetFixedWidth(ParseInt(value));
  } else if (n == L"height") {
    SetFixedHeight(ParseInt(value));
  } else if (n == L"pos") {
    // Two numbers move the control; the size then comes from width/height
    // unless right/bottom are given (a negative difference is ignored).
    UIRect r = ParseRect(value);
    // Values 10, 20, 110 and 50 place the control at 10, 20 with a size of 100 by 30.
    SetFixedXY(r.left, r.top);
    SetFixedWidth(r.right - r.left);
    SetFixedHeight(r.bottom - r.top);
  } else if (n == L"padding") {
    SetPadding(ParseRect(value));
  } else if (n == L"float") {
    SetFloat(ParseBool(value));
  } else if (n == L"visible") {
    SetVisible(ParseBool(value));
  } else if (n == L"bkcolor") {
    SetBkColor(ParseColor(value));
  } else if (n == L"bkimage") {
    SetBkImage(value);
  } else if (n == L"shortcut") {
    // An empty value stores the terminator, 0, which is also the default.
    SetShortcut(value[0]);
  }
}

// Parsing ends silently at the first malformed group, and the groups before it stay applied. In
// width="80" text="a b" the second value keeps its space because only a quote ends it, but a space
// beside the equals sign ends the parse.
void CControlUI::ApplyAttributeList(const wchar_t* list) {
  const wchar_t* p = list ? list : L"";
  for (;;) {
    while (*p == L' ') ++p;
    const wchar_t* name = p;
    while (*p && *p != L'=' && *p != L' ') ++p;
    if (*p != L'=' || p[1] != L'"') return;
    std::wstring key(name, p);
    p += 2;
    const wchar_t* value = p;
    while (*p && *p != L'"') ++p;
    if (*p != L'"') return;
    SetAttribute(key.c_str(), std::wstring(value, p).c_str());
    ++p;
  }
}

void CControlUI::DoEvent(TUIEvent& event) {
  switch (event.kind) {
    case UIEventKind::SetCursor:
      ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      return;
    case UIEventKind::SetFocus:
      focused_ = true;
      Invalidate();
      return;
    case UIEventKind::KillFocus:
      focused_ = false;
      Invalidate();
      return;
    case UIEventKind::Timer:
      if (manager_) manager_->SendNotify(this, L"timer", event.wparam, event.lparam);
      return;
    case UIEventKind::ContextMenu:
      // The event ends here even when no menu is wanted, so it does not climb to the parent.
      if (context_menu_ && manager_) manager_->SendNotify(this, L"menu", event.wparam, event.lparam);
      return;
    default:
      if (parent_) parent_->DoEvent(event);
      return;
  }
}

void CControlUI::DoPaint(HDC hdc, const RECT& dirty) {
  RECT paint;
  if (!::IntersectRect(&paint, &dirty, &item_)) return;
  paint_dirty_ = paint;
  PaintBkColor(hdc);
  PaintBkImage(hdc);
  PaintStatusImage(hdc);
  PaintText(hdc);
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

// PtInRect leaves out the right and bottom edges, so adjoining controls never both claim a point.
CControlUI* CControlUI::FindControlAt(POINT point) {
  if (!IsVisible() || !IsMouseEnabled()) return nullptr;
  return ::PtInRect(&item_, point) ? this : nullptr;
}

void CControlUI::Invalidate() {
  if (!manager_ || !IsVisible()) return;
  manager_->Invalidate(item_);
}

void CControlUI::NeedUpdate() {
  if (!manager_) return;
  manager_->NeedUpdate();
  Invalidate();
}

// The parent is repainted as well, since a control that shrinks or vanishes uncovers part of it.
void CControlUI::NeedParentUpdate() {
  if (!manager_) return;
  if (parent_) {
    parent_->NeedUpdate();
  } else {
    NeedUpdate();
  }
  // Repeated because the parent's NeedUpdate returns early when the parent has no manager.
  manager_->NeedUpdate();
}

void CControlUI::PaintBkColor(HDC hdc) {
  if (bk_color_ == 0) return;
  CUIRender::DrawColor(hdc, item_, bk_color_, manager_ && manager_->IsBackgroundTransparent());
}

void CControlUI::PaintBkImage(HDC hdc) {
  if (!bk_image_.empty()) DrawImage(hdc, bk_image_);
}

// Meant for use during DoPaint, since at other times paint_dirty_ is left over from the last
// paint.
bool CControlUI::DrawImage(HDC hdc, const std::wstring& image, const std::wstring& modify) {
  if (!manager_) return false;
  return CUIRender::DrawImageString(hdc, manager_, item_, paint_dirty_, image, modify);
}

}  // namespace SkinUI
