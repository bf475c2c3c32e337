// The value syntax of skin attributes and image strings, and the nine-grid
// arithmetic of image drawing. Pure functions over wide strings: nothing here
// calls Windows, so they build natively for fuzzing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI {

// Skin numbers are read with saturation, and so is arithmetic on them: an
// absurd skin gives absurd rectangles, never an overflow.
inline int SaturateInt(long long value) {
  return value > 2147483647LL ? 2147483647 : value < -2147483647LL - 1 ? -2147483647 - 1
                                                                       : static_cast<int>(value);
}

// Same member layout as a Windows RECT with 32-bit LONGs.
struct UIRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return SaturateInt(static_cast<long long>(right) - left); }
  int Height() const { return SaturateInt(static_cast<long long>(bottom) - top); }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const UIRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const UIRect& o) const { return !(*this == o); }
};

struct UISize {
  int cx = 0;
  int cy = 0;
  bool operator==(const UISize& o) const { return cx == o.cx && cy == o.cy; }
};

UIRect IntersectRects(const UIRect& a, const UIRect& b);  // empty (all 0) when disjoint

namespace values {

// Decimal digits, optionally signed, up to the first non-digit; no digits
// give 0. Values beyond the int range saturate. |end| (optional) receives
// where reading stopped.
int ParseInt(const wchar_t* text, const wchar_t** end = nullptr);
// True only for the exact text "true".
bool ParseBool(const wchar_t* text);
// Integers separated by single commas; numbers missing at the end are 0.
UIRect ParseRect(const wchar_t* text);
UISize ParseSize(const wchar_t* text);
// Optional "#", then hexadecimal ARGB (a "0x" prefix is accepted); "#ffffff"
// therefore has alpha 0. Values beyond 32 bits saturate.
uint32_t ParseColor(const wchar_t* text);

}  // namespace values

// One image of an image string, with every option it may carry.
struct ImageItem {
  std::wstring file;     // "file" name or "res" resource id
  std::wstring restype;  // resource type for "res"
  UIRect source;         // all 0: the whole image
  UIRect dest;
  bool has_dest = false;
  UIRect corner;
  uint32_t mask = 0;
  int fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
  int resample = 0;
};

// Parses an image string: a bare file name, or key='value' items with exactly
// one space after each closing quote (anything else ends the list). A second
// "file"/"res" (or a second "restype") starts a new image. The items of
// |modify| then override the options of every image. Images without a file
// are dropped.
std::vector<ImageItem> ParseImageString(const std::wstring& image, const std::wstring& modify = {});

// Where an image goes inside the control's rectangle |item|.
UIRect ImageDestRect(const UIRect& item, const ImageItem& image);
// The part of a |width| x |height| image to draw; empty when none.
UIRect ImageSourceRect(const ImageItem& image, int width, int height);

struct GridCell {
  UIRect dest;
  UIRect source;
  bool tile_x = false;
  bool tile_y = false;
};
// The nine-grid of |source| drawn into |dest| with the insets |corner| (in
// source pixels): corners unscaled, edges stretched along their length, the
// centre stretched, tiled or left out. Cells of zero width or height (in the
// source or the destination) are not listed.
std::vector<GridCell> NineGrid(const UIRect& dest, const UIRect& source, const UIRect& corner,
                               bool hole, bool xtiled, bool ytiled);

}  // namespace SkinUI
