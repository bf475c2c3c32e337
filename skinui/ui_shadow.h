// The drop shadow of a skinned window: a layered, non-activating popup owned
// by the window, drawn from a nine-grid image with per-pixel alpha, that
// follows its owner through a subclassed window procedure. What the owner
// procedure needs lives in window properties of the owner, so the shadow
// survives any order of destruction.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "skinui/ui_values.h"
#include "skinui/ui_window.h"

namespace SkinUI {

class CShadowWindow : public CWindowWnd {
 public:
  // Property names on the owner (the first four) and on the shadow.
  static constexpr wchar_t kOldProcProp[] = L"{9A3F714D-4222-434a-B135-B2193DF9E5F7}";
  static constexpr wchar_t kShadowProp[] = L"{B429CC21-67FB-4b0b-A990-0E6207AACDD7}";
  static constexpr wchar_t kMarginsProp[] = L"{4FB0E392-291F-4b72-85F3-76A46E203D87}";
  static constexpr wchar_t kImageProp[] = L"{A46357D6-233E-4a16-A174-C1BA5DEF1894}";
  static constexpr wchar_t kManagerProp[] = L"{B6171802-2F45-49d2-B98F-EAC800C3CD37}";

  // Null without a valid owner, with an empty image or when the window
  // cannot be made. The object deletes itself with its window.
  static CShadowWindow* Create(HWND owner, CUIManager* manager, const std::wstring& image,
                               const UIRect& margins);

  // One byte each, l, t, r, b from the top byte.
  static uint32_t PackMargins(const UIRect& m);
  static UIRect UnpackMargins(uint32_t packed);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SG_PDA_SHADOW_WND"; }
  UINT GetClassStyle() const override { return 0; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  CShadowWindow() = default;
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // The owner's window rectangle grown by the margins.
  static RECT ShadowRect(HWND owner, const UIRect& m);
  void Paint();

  HWND owner_ = nullptr;
  CUIManager* manager_ = nullptr;
  std::wstring image_;
  UIRect margins_;
};

}  // namespace SkinUI
