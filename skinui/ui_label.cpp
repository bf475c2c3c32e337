/*
 * Label, text and push button controls that turn attributes and events into painted text and
 * images. The label's setters store a value and invalidate; painting later works out colour and
 * style from what is stored. The button reuses the label's text drawing and adds state bits, which
 * DoEvent sets from mouse input and which pick its image and text colour. A mouse release or a key
 * press reports a click through Activate. A text colour of 0 means unset and falls back to another
 * colour.
 */
#include "skinui/ui_label.h"

#include <cwchar>

#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"

namespace SkinUI {

// ---- CLabelUI ----

CLabelUI::CLabelUI() = default;

const wchar_t* CLabelUI::GetClass() const { return L"LabelUI"; }

void* CLabelUI::GetInterface(const wchar_t* name) {
  // The cast fixes the pointer's type before it becomes void*, so the caller has to cast it back
  // to exactly CLabelUI*.
  if (std::wcscmp(name, L"Label") == 0) return static_cast<CLabelUI*>(this);
  return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(UINT style) {
  text_style_ = style;
  Invalidate();
}

void CLabelUI::SetTextColor(uint32_t color) {
  text_color_ = color;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(uint32_t color) {
  disabled_text_color_ = color;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  font_ = index;
  Invalidate();
}

void CLabelUI::SetTextPadding(const UIRect& padding) {
  text_padding_ = padding;
  Invalidate();
}

void CLabelUI::SetShowHtml(bool value) {
  if (show_html_ == value) return;
  show_html_ = value;
  Invalidate();
}

int CLabelUI::FontHeight() const {
  if (!manager_) return 0;
  return manager_->GetFontInfo(font_).metrics.tmHeight;
}

// A fixed height leaves the answer to the base class; otherwise a 16-pixel font gives a height of
// 20.
UISize CLabelUI::EstimateSize(UISize available) {
  if (fixed_height_ > 0) return CControlUI::EstimateSize(available);
  return {fixed_width_, FontHeight() + 4};
}

void CLabelUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  std::wstring_view n(name);
  if (n == L"align") {
    // Substring tests in this order; "vcenter" contains "center", so it
    // centres horizontally too.
    UINT style = text_style_;
    // DT_LEFT and DT_TOP are 0, so left and top work by clearing the other flags. "right,vcenter"
    // first sets DT_CENTER, then replaces it with DT_RIGHT, and finally adds DT_VCENTER.
    if (std::wcsstr(value, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
    if (std::wcsstr(value, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
    if (std::wcsstr(value, L"right")) style = (style & ~DT_CENTER) | DT_RIGHT;
    if (std::wcsstr(value, L"top")) style &= ~(DT_VCENTER | DT_BOTTOM);
    if (std::wcsstr(value, L"vcenter")) style = (style & ~DT_BOTTOM) | DT_VCENTER;
    if (std::wcsstr(value, L"bottom")) style = (style & ~DT_VCENTER) | DT_BOTTOM;
    SetTextStyle(style);
  } else if (n == L"font") {
    SetFont(values::ParseInt(value));
  } else if (n == L"textcolor") {
    SetTextColor(values::ParseColor(value));
  } else if (n == L"showhtml") {
    SetShowHtml(values::ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::DrawLabelText(HDC hdc, uint32_t color, UINT style) {
  if (text_.empty() || !manager_) return;
  RECT rc = item_;
  rc.left += text_padding_.left;
  rc.top += text_padding_.top;
  rc.right -= text_padding_.right;
  rc.bottom -= text_padding_.bottom;
  if (show_html_) {
    CUIRender::DrawMarkupText(hdc, manager_, rc, text_, color, font_, style);
  } else {
    CUIRender::DrawText(hdc, manager_, rc, text_, color, font_, style);
  }
}

void CLabelUI::PaintText(HDC hdc) {
  if (!manager_) return;
  uint32_t color = IsEnabled() ? text_color_ : disabled_text_color_;
  // With no colour set, the manager's default for the enabled or disabled state is used.
  if (color == 0) {
    color = IsEnabled() ? manager_->GetDefaultFontColor() : manager_->GetDefaultDisabledColor();
  }
  // A plain label never wraps.
  DrawLabelText(hdc, color, show_html_ ? text_style_ : text_style_ | DT_SINGLELINE);
}

// ---- CTextUI ----

const wchar_t* CTextUI::GetClass() const { return L"TextUI"; }

// Unknown names go up the chain, so a CTextUI also answers to "Label".
void* CTextUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"Text") == 0) return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(name);
}

// ---- CButtonUI ----

CButtonUI::CButtonUI() { text_style_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

const wchar_t* CButtonUI::GetClass() const { return L"ButtonUI"; }

void* CButtonUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"Button") == 0) return static_cast<CButtonUI*>(this);
  return CLabelUI::GetInterface(name);
}

// Same rule as the label with more room: a 16-pixel font gives 24.
UISize CButtonUI::EstimateSize(UISize available) {
  if (fixed_height_ > 0) return CControlUI::EstimateSize(available);
  return {fixed_width_, FontHeight() + 8};
}

void CButtonUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  std::wstring_view n(name);
  if (n == L"normalimage") {
    SetNormalImage(value);
  } else if (n == L"hotimage") {
    SetHotImage(value);
  } else if (n == L"pushedimage") {
    SetPushedImage(value);
  } else if (n == L"focusedimage") {
    SetFocusedImage(value);
  } else if (n == L"disabledimage") {
    SetDisabledImage(value);
  } else if (n == L"hottextcolor") {
    SetHotTextColor(values::ParseColor(value));
  } else if (n == L"pushedtextcolor") {
    SetPushedTextColor(values::ParseColor(value));
  } else if (n == L"focusedtextcolor") {
    SetFocusedTextColor(values::ParseColor(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// Disabling overwrites the whole state, dropping hot, pushed and captured, so a release that
// follows gives no click. Enabling clears just the disabled bit.
void CButtonUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  if (enabled) {
    state_ &= ~kDisabled;
  } else {
    state_ = kDisabled;
  }
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, L"click");
  return true;
}

void CButtonUI::DoEvent(TUIEvent& event) {
  using K = UIEventKind;
  bool mouse_kind = event.kind == K::MouseMove || event.kind == K::MouseLeave ||
                    event.kind == K::MouseEnter || event.kind == K::MouseHover ||
                    event.kind == K::ButtonDown || event.kind == K::ButtonUp ||
                    event.kind == K::RButtonDown || event.kind == K::DblClick ||
                    event.kind == K::ScrollWheel;
  // A button that ignores the mouse hands mouse events to its parent, so its area behaves as part
  // of the container.
  if (mouse_kind && !IsMouseEnabled()) {
    if (parent_) {
      parent_->DoEvent(event);
    } else {
      CLabelUI::DoEvent(event);
    }
    return;
  }
  switch (event.kind) {
    case K::SetFocus:
    case K::KillFocus:
      CLabelUI::DoEvent(event);
      return;
    case K::KeyDown:
      if (IsKeyboardEnabled() && (event.key == VK_SPACE || event.key == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case K::ButtonDown:
    case K::DblClick:
      // A double click counts as a press, so the second of two fast clicks is also reported on
      // release.
      if (::PtInRect(&item_, event.point) && IsEnabled()) {
        state_ |= kPushed | kCaptured;
        Invalidate();
      }
      return;
    case K::MouseMove:
      // kCaptured marks a press that began on this button. Dragging out lifts kPushed but keeps
      // kCaptured, so dragging back in shows it pressed again.
      if (state_ & kCaptured) {
        if (::PtInRect(&item_, event.point)) {
          state_ |= kPushed;
        } else {
          state_ &= ~kPushed;
        }
        Invalidate();
      }
      return;
    case K::ButtonUp:
      if (state_ & kCaptured) {
        // Cleared before Activate, so a click handler finds the button released. A release outside
        // the rectangle ends the press without a click.
        state_ &= ~(kPushed | kCaptured);
        Invalidate();
        if (::PtInRect(&item_, event.point)) Activate();
      }
      return;
    case K::MouseEnter:
      if (IsEnabled()) {
        if (manager_) manager_->SendNotify(this, L"mouseenter");
        state_ |= kHot;
        Invalidate();
      }
      return;
    case K::MouseLeave:
      if (IsEnabled()) {
        if (manager_) manager_->SendNotify(this, L"mouseleave");
        state_ &= ~kHot;
        Invalidate();
      }
      return;
    case K::SetCursor:
      ::SetCursor(::LoadCursorW(nullptr, hand_cursor_ ? IDC_HAND : IDC_ARROW));
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// The first matching state wins: disabled, pushed, hot, focused. If that state has no image the
// normal one is used, so a pushed button without a pushed image does not show the hot one.
const std::wstring& CButtonUI::CurrentStateImage() const {
  const std::wstring* image = &normal_image_;
  if (!IsEnabled()) {
    image = &disabled_image_;
  } else if (state_ & kPushed) {
    image = &pushed_image_;
  } else if (state_ & kHot) {
    image = &hot_image_;
  } else if (IsFocused()) {
    image = &focused_image_;
  }
  return image->empty() ? normal_image_ : *image;
}

// Unlike the image choice, an unset pushed colour falls through to the hot colour when the button
// is also hot. The focused colour replaces the plain one only when neither of those applied.
uint32_t CButtonUI::CurrentTextColor() const {
  uint32_t color;
  if ((state_ & kPushed) && pushed_text_color_ != 0) {
    color = pushed_text_color_;
  } else if ((state_ & kHot) && hot_text_color_ != 0) {
    color = hot_text_color_;
  } else {
    color = IsEnabled() ? text_color_ : disabled_text_color_;
    if (IsFocused() && focused_text_color_ != 0) color = focused_text_color_;
  }
  if (color == 0 && manager_) {
    color = IsEnabled() ? manager_->GetDefaultFontColor() : manager_->GetDefaultDisabledColor();
  }
  return color;
}

void CButtonUI::PaintStatusImage(HDC hdc) {
  // A hot button without a hot image shows the hot background colour.
  if (IsEnabled() && !(state_ & kPushed) && (state_ & kHot) && hot_image_.empty() &&
      hot_bk_color_ != 0) {
    CUIRender::DrawColor(hdc, item_, hot_bk_color_,
                         manager_ && manager_->IsBackgroundTransparent());
    return;
  }
  const std::wstring& image = CurrentStateImage();
  if (!image.empty()) DrawImage(hdc, image);
}

// The style is used as it stands: the constructor already set DT_SINGLELINE, which the plain label
// adds at paint time.
void CButtonUI::PaintText(HDC hdc) { DrawLabelText(hdc, CurrentTextColor(), text_style_); }

}  // namespace SkinUI
