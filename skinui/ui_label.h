// Text controls: the label (plain or markup text), the static text control
// and the image button with its state images and text colours.
#pragma once

#include <string>

#include "skinui/ui_control.h"

namespace SkinUI {

// Holds the text settings that the text control and the button inherit. DrawLabelText takes colour
// and style as arguments instead of reading the fields, so a subclass's PaintText can draw the
// same text with other values.
class CLabelUI : public CControlUI {
 public:
  CLabelUI();

  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;

  UINT GetTextStyle() const { return text_style_; }
  void SetTextStyle(UINT style);
  uint32_t GetTextColor() const { return text_color_; }
  void SetTextColor(uint32_t color);
  uint32_t GetDisabledTextColor() const { return disabled_text_color_; }
  void SetDisabledTextColor(uint32_t color);
  int GetFont() const { return font_; }
  void SetFont(int index);
  const UIRect& GetTextPadding() const { return text_padding_; }
  void SetTextPadding(const UIRect& padding);
  bool IsShowHtml() const { return show_html_; }
  void SetShowHtml(bool value);

  UISize EstimateSize(UISize available) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

 protected:
  void PaintText(HDC hdc) override;
  // Draws |text_| in |color| with |style| inside the text-padded rectangle.
  void DrawLabelText(HDC hdc, uint32_t color, UINT style);
  int FontHeight() const;

  // DT_LEFT is zero, so this default also means left-aligned text.
  UINT text_style_ = DT_VCENTER;
  uint32_t text_color_ = 0;
  uint32_t disabled_text_color_ = 0;
  // CUIManager::GetFontInfo answers a negative index with the default font, so -1 picks that font
  // without needing an entry in the table.
  int font_ = -1;
  UIRect text_padding_;
  bool show_html_ = false;
};

// Adds just its own class name and interface lookup; text, colours, padding and painting come from
// CLabelUI.
class CTextUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;
};

class CButtonUI : public CLabelUI {
 public:
  // State bits.
  static constexpr UINT kFocused = 0x01;
  // Each state has its own bit, so several can hold at once: hot and pushed together are 0x04 |
  // 0x08 = 0x0C. Test with a mask, not with equality.
  static constexpr UINT kDisabled = 0x02;
  static constexpr UINT kHot = 0x04;
  static constexpr UINT kPushed = 0x08;
  static constexpr UINT kCaptured = 0x10;

  CButtonUI();

  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;

  // The comma expression stores the new name first and calls Invalidate second, so the repaint is
  // asked for with the new image in place.
  void SetNormalImage(const std::wstring& v) { normal_image_ = v, Invalidate(); }
  void SetHotImage(const std::wstring& v) { hot_image_ = v, Invalidate(); }
  void SetPushedImage(const std::wstring& v) { pushed_image_ = v, Invalidate(); }
  void SetFocusedImage(const std::wstring& v) { focused_image_ = v, Invalidate(); }
  void SetDisabledImage(const std::wstring& v) { disabled_image_ = v, Invalidate(); }
  const std::wstring& GetNormalImage() const { return normal_image_; }
  const std::wstring& GetHotImage() const { return hot_image_; }
  const std::wstring& GetPushedImage() const { return pushed_image_; }
  // The colour setters only store the value and ask for no repaint, unlike the image setters
  // above.
  void SetHotTextColor(uint32_t c) { hot_text_color_ = c; }
  void SetPushedTextColor(uint32_t c) { pushed_text_color_ = c; }
  void SetFocusedTextColor(uint32_t c) { focused_text_color_ = c; }
  void SetHotBkColor(uint32_t c) { hot_bk_color_ = c; }
  UINT GetButtonState() const { return state_; }
  // A disabled button answers false whatever |hand_cursor_| holds.
  bool WantsCursor() const override { return IsEnabled() && hand_cursor_; }
  // This holds for a disabled button too; CUIManager::SetFocus is what refuses a disabled or
  // hidden control.
  bool IsTabStop() const override { return true; }

  // The image and the text colour the current state paints with.
  const std::wstring& CurrentStateImage() const;
  uint32_t CurrentTextColor() const;

  UISize EstimateSize(UISize available) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void SetEnabled(bool enabled) override;
  void DoEvent(TUIEvent& event) override;
  bool Activate() override;

 protected:
  void PaintStatusImage(HDC hdc) override;
  void PaintText(HDC hdc) override;

  // A combination of the state bits above; zero means that none of them applies.
  UINT state_ = 0;
  bool hand_cursor_ = true;
  std::wstring normal_image_;
  std::wstring hot_image_;
  std::wstring pushed_image_;
  std::wstring focused_image_;
  std::wstring disabled_image_;
  uint32_t hot_text_color_ = 0;
  uint32_t pushed_text_color_ = 0;
  uint32_t focused_text_color_ = 0;
  uint32_t hot_bk_color_ = 0;
};

}  // namespace SkinUI
