/*
 * Decodes skin images and draws images, colours, gradients and text with GDI, for ordinary windows
 * as well as for windows with per-pixel alpha. Images are turned into 32-bit surfaces with
 * premultiplied alpha, the form that AlphaBlend and UpdateLayeredWindow expect, and both image and
 * translucent colour drawing end in Blend. Text takes one of two ways, chosen by the manager's
 * transparency setting: straight to the DC, or through a mask that yields correct alpha. Drawing
 * functions put back the DC state they change, so calls can follow one another on the same DC.
 */
#include "skinui/ui_render.h"

#include <algorithm>
#include <vector>

#define STBI_NO_STDIO
#include <stb_image.h>

#include "skinui/ui_control.h"
#include "skinui/ui_manager.h"

namespace SkinUI {

namespace {

// A memory DC with one object selected for its lifetime.
class ScopedMemoryDC {
 public:
  // Does not own the object: it has to outlive this DC, and the destructor puts the old object
  // back first so that the caller can delete its own afterwards.
  ScopedMemoryDC(HDC like, HGDIOBJ object) : dc_(::CreateCompatibleDC(like)) {
    old_ = ::SelectObject(dc_, object);
  }
  ~ScopedMemoryDC() {
    ::SelectObject(dc_, old_);
    ::DeleteDC(dc_);
  }
  ScopedMemoryDC(const ScopedMemoryDC&) = delete;
  ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

HBITMAP CreateDib(int width, int height, uint32_t** bits) {
  return CUIRender::CreateSurface(width, height, bits);
}

// The source must be premultiplied. Opacity runs from 0 to 255 and scales the source's own alpha;
// differing sizes of d and s stretch the picture.
bool Blend(HDC dst, const RECT& d, HDC src, const RECT& s, int opacity) {
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, static_cast<BYTE>(opacity), AC_SRC_ALPHA};
  return ::AlphaBlend(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, src, s.left, s.top,
                      s.right - s.left, s.bottom - s.top, bf) != FALSE;
}

// Scales each colour channel by alpha, rounding down. 0x80FF0000, red at alpha 128, becomes
// 0x80800000, since 255 * 128 / 255 is 128.
uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  uint32_t r = ((argb >> 16) & 0xFF) * a / 255;
  uint32_t g = ((argb >> 8) & 0xFF) * a / 255;
  uint32_t b = (argb & 0xFF) * a / 255;
  return a << 24 | r << 16 | g << 8 | b;
}

COLORREF ToColorRef(uint32_t argb) {
  // COLORREF keeps red in the lowest byte, the reverse of the ARGB order used here, and has no
  // alpha.
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Text drawn as a coverage mask and blended with the colour's alpha as
// constant opacity: GDI text leaves the alpha channel of a 32-bit surface
// untouched, which a per-pixel-alpha window would show as see-through.
void BlendText(HDC hdc, HFONT font, const RECT& rect, const wchar_t* text, int length,
               uint32_t argb, UINT format) {
  uint32_t alpha = argb >> 24;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (alpha == 0 || width <= 0 || height <= 0) return;
  uint32_t* bits = nullptr;
  // Declared before the memory DC, so the bitmap is deleted only after that DC has let go of it.
  base::ScopedGdiObject dib(CreateDib(width, height, &bits));
  if (!dib) return;
  {
    ScopedMemoryDC mem(hdc, dib.Get());
    // White text on the black surface makes each pixel's brightness the share of it that the glyph
    // covers.
    HGDIOBJ old_font = ::SelectObject(mem.Get(), font);
    ::SetBkMode(mem.Get(), TRANSPARENT);
    ::SetTextColor(mem.Get(), RGB(255, 255, 255));
    RECT local = {0, 0, width, height};
    ::DrawTextW(mem.Get(), text, length, &local, format);
    ::SelectObject(mem.Get(), old_font);
    ::GdiFlush();
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    for (int i = 0; i < width * height; ++i) {
      uint32_t p = bits[i];
      // With ClearType the three channels can differ; the strongest one is taken as the coverage.
      uint32_t coverage = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
      uint32_t a = coverage * alpha / 255;
      // Written premultiplied. Coverage 128 with a colour alpha of 128 gives a = 128 * 128 / 255 =
      // 64, and a red of 255 is stored as 64.
      bits[i] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
    // Opacity is 255 because the colour's alpha is already in the pixels; passing it again would
    // apply it twice.
    Blend(hdc, rect, mem.Get(), local, 255);
  }
}

void DrawTextRun(HDC hdc, CUIManager* manager, HFONT font, const RECT& rect, const wchar_t* text,
                 int length, uint32_t argb, UINT format) {
  // Ampersands are drawn as they are and not turned into underlines.
  format |= DT_NOPREFIX;
  if (manager && manager->IsBackgroundTransparent()) {
    BlendText(hdc, font, rect, text, length, argb, format);
    return;
  }
  HGDIOBJ old_font = ::SelectObject(hdc, font);
  int old_mode = ::SetBkMode(hdc, TRANSPARENT);
  // On this path only the colour is used: the alpha of argb is dropped and the text is opaque.
  COLORREF old_color = ::SetTextColor(hdc, ToColorRef(argb));
  RECT r = rect;
  ::DrawTextW(hdc, text, length, &r, format);
  ::SetTextColor(hdc, old_color);
  ::SetBkMode(hdc, old_mode);
  ::SelectObject(hdc, old_font);
}

}  // namespace

bool CUIRender::PresentLayered(HWND window, HDC source, int width, int height) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  POINT dest = {rc.left, rc.top};
  POINT origin = {0, 0};
  SIZE size = {width, height};
  // Constant opacity is full, so the alpha of each source pixel alone decides how much shows
  // through.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return ::UpdateLayeredWindow(window, nullptr, &dest, &size, source, &origin, 0, &blend,
                               ULW_ALPHA) != FALSE;
}

HBITMAP CUIRender::CreateSurface(int width, int height, uint32_t** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down. With 32 bits per pixel there is no row
  // padding, so pixel x, y is at bits[y * width + x].
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  // The pixels belong to the bitmap, so the pointer in *bits is good only until the bitmap is
  // deleted. On failure it is set to null along with the result.
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = bitmap ? static_cast<uint32_t*>(pixels) : nullptr;
  return bitmap;
}

namespace {

// t / 255 rounded down, for t up to 255 * 255, without a division: the
// product is built for size, and a division per channel made the decoding
// of a large skin image markedly slower.
inline uint32_t DivideBy255(uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }

}  // namespace

std::unique_ptr<TUIImage> CUIRender::DecodeImage(const uint8_t* data, size_t size, uint32_t mask) {
  // The decoder takes the length as an int, so anything larger than that can hold is refused
  // before the cast.
  if (!data || size == 0 || size > 0x7FFFFFFF) return nullptr;
  int width = 0, height = 0, channels = 0;
  // Asks for four channels whatever the file has, so the loop below can step by 4 bytes in the
  // order R, G, B, A.
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  if (!rgba) return nullptr;
  // Frees the decoder's buffer on each way out, including the return when no bitmap can be
  // created.
  std::unique_ptr<stbi_uc, void (*)(void*)> owner(rgba, stbi_image_free);
  auto image = std::make_unique<TUIImage>();
  image->bitmap.Reset(CreateDib(width, height, &image->bits));
  if (!image->bitmap) return nullptr;
  image->width = width;
  image->height = height;
  image->mask = mask;
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    const stbi_uc* p = rgba + i * 4;
    uint32_t a = p[3];
    uint32_t r = p[0], g = p[1], b = p[2];
    // Opaque pixels need no scaling. For alpha 128 and red 255 the product is 32640, and
    // DivideBy255 gives (32640 + 1 + 127) >> 8 = 128.
    if (a != 255) {
      r = DivideBy255(r * a);
      g = DivideBy255(g * a);
      b = DivideBy255(b * a);
    }
    uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
    // The mask is compared with the premultiplied pixel, alpha included, and only an exact match
    // becomes fully transparent.
    image->bits[i] = pixel == mask ? 0 : pixel;
  }
  return image;
}

std::unique_ptr<TUIImage> CUIRender::LoadImage(const std::wstring& name, const wchar_t* restype,
                                               uint32_t mask) {
  // Icons are not used by any skin; everything else goes to the decoder.
  std::vector<uint8_t> bytes;
  if (CUIManager::LoadFile(name, restype, 64u << 20, &bytes) != FileLookup::kOk) return nullptr;
  auto image = DecodeImage(bytes.data(), bytes.size(), mask);
  if (image && restype) image->restype = restype;
  return image;
}

void CUIRender::DrawImage(HDC hdc, const TUIImage& image, const RECT& dest, const RECT& clip,
                          const RECT& source, const UIRect& corner, int fade, bool hole,
                          bool xtiled, bool ytiled) {
  RECT visible;
  // Nothing of the image is inside the clip, so no DC is set up.
  if (!::IntersectRect(&visible, &dest, &clip)) return;
  ScopedMemoryDC mem(hdc, image.bitmap.Get());
  int saved = ::SaveDC(hdc);
  ::IntersectClipRect(hdc, visible.left, visible.top, visible.right, visible.bottom);
  int old_mode = ::SetStretchBltMode(hdc, HALFTONE);
  // Each cell pairs a part of the destination with a part of the source; whether it is stretched
  // or tiled is decided per cell and direction.
  for (const GridCell& cell :
       NineGrid(ToUIRect(dest), ToUIRect(source), corner, hole, xtiled, ytiled)) {
    RECT d = {cell.dest.left, cell.dest.top, cell.dest.right, cell.dest.bottom};
    RECT s = {cell.source.left, cell.source.top, cell.source.right, cell.source.bottom};
    RECT unused;
    // Cells outside the visible part are skipped to save the blend; the clip region would hide
    // them anyway.
    if (!::IntersectRect(&unused, &d, &visible)) continue;
    if (!cell.tile_x && !cell.tile_y) {
      Blend(hdc, d, mem.Get(), s, fade);
      continue;
    }
    // Tiles of the source cell's size along the tiled directions; the last
    // ones are cut.
    int step_x = cell.tile_x ? s.right - s.left : d.right - d.left;
    int step_y = cell.tile_y ? s.bottom - s.top : d.bottom - d.top;
    for (int y = d.top; y < d.bottom; y += step_y) {
      for (int x = d.left; x < d.right; x += step_x) {
        // The last tile stops at the edge of the cell: with a width of 25 and a step of 10 the
        // tiles are 10, 10 and 5 wide.
        RECT td = {x, y, std::min<LONG>(x + step_x, d.right), std::min<LONG>(y + step_y, d.bottom)};
        RECT ts = s;
        // The source is cut by the same amount, so the last tile is cropped and not squeezed.
        if (cell.tile_x) ts.right = ts.left + (td.right - td.left);
        if (cell.tile_y) ts.bottom = ts.top + (td.bottom - td.top);
        Blend(hdc, td, mem.Get(), ts, fade);
      }
    }
  }
  ::SetStretchBltMode(hdc, old_mode);
  ::RestoreDC(hdc, saved);
}

bool CUIRender::DrawImageString(HDC hdc, CUIManager* manager, const RECT& item, const RECT& dirty,
                                const std::wstring& image, const std::wstring& modify) {
  if (!manager) return false;
  // Becomes false if an image cannot be had, but the remaining ones are still drawn. An image with
  // nothing to show inside the dirty area does not count as a failure.
  bool all_drawn = true;
  for (const ImageItem& image_item : ParseImageString(image, modify)) {
    const wchar_t* restype = image_item.restype.empty() ? nullptr : image_item.restype.c_str();
    const TUIImage* decoded = manager->GetImage(image_item.file, restype, image_item.mask);
    if (!decoded) {
      all_drawn = false;
      continue;
    }
    UIRect dest = ImageDestRect(ToUIRect(item), image_item);
    UIRect source = ImageSourceRect(image_item, decoded->width, decoded->height);
    if (dest.IsEmpty() || source.IsEmpty()) continue;
    RECT clip;
    if (!::IntersectRect(&clip, &item, &dirty)) continue;
    DrawImage(hdc, *decoded, ToRECT(dest), clip, ToRECT(source), image_item.corner,
              image_item.fade, image_item.hole, image_item.xtiled, image_item.ytiled);
  }
  return all_drawn;
}

void CUIRender::DrawColor(HDC hdc, const RECT& rect, uint32_t argb, bool blend_always) {
  uint32_t alpha = argb >> 24;
  if (alpha == 0 || ::IsRectEmpty(&rect)) return;
  // A plain fill is the quick way for opaque colours, but GDI does not write an opaque alpha byte.
  // With blend_always the colour goes through Blend, which does.
  if (alpha == 255 && !blend_always) {
    base::ScopedGdiObject brush(::CreateSolidBrush(ToColorRef(argb)));
    ::FillRect(hdc, &rect, static_cast<HBRUSH>(brush.Get()));
    return;
  }
  uint32_t* bits = nullptr;
  // A single premultiplied pixel is stretched over the whole rectangle, so the cost in memory does
  // not grow with the area.
  base::ScopedGdiObject pixel(CreateDib(1, 1, &bits));
  if (!pixel) return;
  bits[0] = Premultiply(argb);
  ScopedMemoryDC mem(hdc, pixel.Get());
  RECT one = {0, 0, 1, 1};
  Blend(hdc, rect, mem.Get(), one, 255);
}

void CUIRender::DrawGradient(HDC hdc, const RECT& rect, uint32_t from, uint32_t to, bool vertical) {
  if (::IsRectEmpty(&rect)) return;
  auto vertex = [](LONG x, LONG y, uint32_t argb) {
    TRIVERTEX v;
    v.x = x;
    v.y = y;
    // TRIVERTEX channels have 16 bits, with the 8-bit value in the upper byte: 0x80 becomes
    // 0x8000.
    v.Red = static_cast<COLOR16>(((argb >> 16) & 0xFF) << 8);
    v.Green = static_cast<COLOR16>(((argb >> 8) & 0xFF) << 8);
    v.Blue = static_cast<COLOR16>((argb & 0xFF) << 8);
    v.Alpha = static_cast<COLOR16>((argb >> 24) << 8);
    return v;
  };
  TRIVERTEX v[2] = {vertex(rect.left, rect.top, from), vertex(rect.right, rect.bottom, to)};
  // Indices into v: the rectangle is spanned by its upper left and lower right corners, which
  // carry the two end colours.
  GRADIENT_RECT g = {0, 1};
  ::GradientFill(hdc, v, 2, &g, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void CUIRender::DrawText(HDC hdc, CUIManager* manager, const RECT& rect, const std::wstring& text,
                         uint32_t argb, int font, UINT style) {
  if (!manager || text.empty() || ::IsRectEmpty(&rect)) return;
  DrawTextRun(hdc, manager, manager->GetFont(font), rect, text.c_str(),
              static_cast<int>(text.size()), argb, style);
}

void CUIRender::DrawMarkupText(HDC hdc, CUIManager* manager, const RECT& rect,
                               const std::wstring& text, uint32_t argb, int font, UINT style) {
  if (!manager || text.empty() || ::IsRectEmpty(&rect)) return;
  HFONT hfont = manager->GetFont(font);
  const int line_height = manager->GetFontInfo(font).metrics.tmHeight;
  const bool single = (style & DT_SINGLELINE) != 0;
  const int width = rect.right - rect.left;

  // Logical lines at "{n}" (dropped on a single line), then wrapped at the
  // right edge: at any character, or at spaces with DT_WORDBREAK.
  std::vector<std::wstring> logical(1);
  // The marker is three characters long and is skipped as a whole. On a single line it vanishes
  // without leaving a space.
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, L"{n}") == 0) {
      if (!single) logical.emplace_back();
      i += 3;
    } else {
      logical.back().push_back(text[i++]);
    }
  }
  std::vector<std::wstring> lines;
  // The manager's measuring DC is shared, so its old font is put back once the widths are known.
  HDC measure = manager->GetMeasureDC();
  HGDIOBJ old_font = ::SelectObject(measure, hfont);
  for (const std::wstring& line : logical) {
    if (single || line.empty()) {
      lines.push_back(line);
      continue;
    }
    size_t pos = 0;
    while (pos < line.size()) {
      int fit = 0;
      SIZE extent;
      int rest = static_cast<int>(line.size() - pos);
      ::GetTextExtentExPointW(measure, line.c_str() + pos, rest, std::max(width, 1), &fit, nullptr,
                              &extent);
      // At least one character is taken even if none fits; otherwise pos would not advance and the
      // loop would not end.
      fit = std::clamp(fit, 1, rest);
      if ((style & DT_WORDBREAK) && fit < rest) {
        // Looks back for the last space that fits and keeps it at the end of this line. For "ab
        // cd" with room for 4 characters the lines are "ab " and "cd". A word longer than the line
        // has no such space and is cut at the character that fits.
        size_t space = line.rfind(L' ', pos + fit - 1);
        if (space != std::wstring::npos && space > pos) fit = static_cast<int>(space - pos + 1);
      }
      lines.push_back(line.substr(pos, fit));
      pos += fit;
    }
  }
  // Runs parallel to lines, one width per entry, and is read by the same index when drawing.
  std::vector<int> widths;
  for (const std::wstring& line : lines) {
    SIZE extent = {0, 0};
    ::GetTextExtentPoint32W(measure, line.c_str(), static_cast<int>(line.size()), &extent);
    widths.push_back(extent.cx);
  }
  ::SelectObject(measure, old_font);

  const int block = line_height * static_cast<int>(lines.size());
  int y = rect.top;
  if (style & DT_VCENTER) {
    // Three lines of 20 in a rectangle 100 high start 20 below its top. A block taller than the
    // rectangle starts above it and is clipped at both ends.
    y = rect.top + (rect.bottom - rect.top - block) / 2;
  } else if (style & DT_BOTTOM) {
    y = rect.bottom - block;
  }
  int saved = ::SaveDC(hdc);
  ::IntersectClipRect(hdc, rect.left, rect.top, rect.right, rect.bottom);
  for (size_t i = 0; i < lines.size(); ++i, y += line_height) {
    // An empty line draws nothing, but the loop header still moves y down, so a doubled "{n}"
    // leaves a gap.
    if (lines[i].empty()) continue;
    int x = rect.left;
    // Centre and right alignment apply only if the text ended up as one line; wrapped text stays
    // at the left.
    if (lines.size() == 1 && (style & DT_CENTER)) {
      x = rect.left + (width - widths[i]) / 2;
    } else if (lines.size() == 1 && (style & DT_RIGHT)) {
      x = rect.right - widths[i];
    }
    RECT line_rect = {x, y, std::max<LONG>(x + widths[i], rect.right), y + line_height};
    // The lines are already broken and placed, so the caller's style is replaced by fixed flags
    // and DrawTextW does not wrap or align a second time.
    DrawTextRun(hdc, manager, hfont, line_rect, lines[i].c_str(), static_cast<int>(lines[i].size()),
                argb, DT_LEFT | DT_TOP | DT_SINGLELINE);
  }
  ::RestoreDC(hdc, saved);
}

}  // namespace SkinUI
