// Stateless drawing of the skinned UI into a device context: colours,
// gradients, decoded images through image strings and the nine-grid, plain
// and markup text. Every image is a premultiplied 32-bit bitmap drawn with
// per-pixel alpha, so the same calls serve opaque windows and per-pixel-alpha
// (transparent-background) windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "skinui/ui_values.h"

namespace SkinUI {

class CUIManager;
struct TUIImage;

class CUIRender {
 public:
  // A 32-bit top-down DIB section; |bits| receives its pixels. Null on
  // failure.
  static HBITMAP CreateSurface(int width, int height, uint32_t** bits);
  // Presents the premultiplied surface selected into |source| as the whole
  // of a layered |window|, with per-pixel alpha at the window's position.
  static bool PresentLayered(HWND window, HDC source, int width, int height);

  // Reads |name| through the skin file lookup and decodes it; null when the
  // file is missing or not an image.
  static std::unique_ptr<TUIImage> LoadImage(const std::wstring& name, const wchar_t* restype,
                                             uint32_t mask);
  // Decodes PNG, JPEG, BMP, GIF (first frame) and the like into a
  // premultiplied top-down DIB; a pixel equal to |mask| afterwards becomes
  // fully transparent.
  static std::unique_ptr<TUIImage> DecodeImage(const uint8_t* data, size_t size, uint32_t mask);

  // Draws every image of |image| (see ParseImageString) relative to |item|,
  // limited to |dirty|. False when an image could not be loaded.
  static bool DrawImageString(HDC hdc, CUIManager* manager, const RECT& item, const RECT& dirty,
                              const std::wstring& image, const std::wstring& modify = {});
  // One image: |source| of |image| into |dest| with nine-grid |corner|.
  static void DrawImage(HDC hdc, const TUIImage& image, const RECT& dest, const RECT& clip,
                        const RECT& source, const UIRect& corner, int fade, bool hole, bool xtiled,
                        bool ytiled);

  // Alpha 0 draws nothing, 255 fills, anything else blends. |blend_always|
  // (transparent-background windows) blends every colour, which also writes
  // the alpha channel of the surface.
  static void DrawColor(HDC hdc, const RECT& rect, uint32_t argb, bool blend_always = false);
  static void DrawGradient(HDC hdc, const RECT& rect, uint32_t from, uint32_t to, bool vertical);

  // Text in |font| (an index of the manager's table) with DrawText |style|;
  // "&" is never an accelerator prefix. The colour's alpha counts only in
  // transparent-background windows, where it is the text's opacity.
  static void DrawText(HDC hdc, CUIManager* manager, const RECT& rect, const std::wstring& text,
                       uint32_t argb, int font, UINT style);
  // Markup text: "{n}" starts a new line (unless |style| is single-line),
  // long lines wrap at the right edge, the block is centred vertically with
  // DT_VCENTER; only a single line is centred or right-aligned.
  static void DrawMarkupText(HDC hdc, CUIManager* manager, const RECT& rect,
                             const std::wstring& text, uint32_t argb, int font, UINT style);
};

}  // namespace SkinUI
