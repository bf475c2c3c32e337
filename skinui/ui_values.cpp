/*
 * Turns skin attribute text into numbers, rectangles, colours and image descriptions, then works
 * out where the pieces of an image go. ParseImageString splits the text into key and value pairs
 * and applies them to an ImageItem through the value parsers. ImageDestRect and ImageSourceRect
 * then resolve that item against a control and a bitmap, and NineGrid cuts the two rectangles into
 * matching cells. Malformed text yields defaults or a shortened list, and there is no error
 * result.
 */
#include "skinui/ui_values.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace SkinUI {

UIRect IntersectRects(const UIRect& a, const UIRect& b) {
  UIRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
  // Touching rectangles count as disjoint too, because IsEmpty is true for equal edges.
  if (r.IsEmpty()) return {};
  return r;
}

namespace values {

int ParseInt(const wchar_t* text, const wchar_t** end) {
  const wchar_t* p = text ? text : L"";
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  long long value = 0;
  const wchar_t* digits = p;
  while (*p >= L'0' && *p <= L'9') {
    // Accumulation stops once the value passes 2147483648, so long digit runs cannot overflow, yet
    // the remaining digits are still consumed. The extra 1 leaves room for INT_MIN: "-2147483648"
    // reads exactly, while "99999999999" ends as 2147483647.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - L'0');
    ++p;
  }
  if (p == digits) {
    // Without digits nothing is consumed, not even a sign, so the caller sees the original
    // position.
    if (end) *end = text ? text : p;
    return 0;
  }
  if (end) *end = p;
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool ParseBool(const wchar_t* text) { return text && std::wcscmp(text, L"true") == 0; }

namespace {
// Reads up to |count| comma-separated integers; missing ones stay 0.
void ParseInts(const wchar_t* text, int* out, int count) {
  const wchar_t* p = text ? text : L"";
  for (int i = 0; i < count; ++i) {
    // An empty place counts as 0 and reading goes on: "1,,3" gives 1, 0, 3, 0. A space after a
    // comma stops it: "5, 6" gives 5, 0.
    out[i] = ParseInt(p, &p);
    if (*p != L',') return;
    ++p;
  }
}
}  // namespace

UIRect ParseRect(const wchar_t* text) {
  int v[4] = {0, 0, 0, 0};
  ParseInts(text, v, 4);
  return {v[0], v[1], v[2], v[3]};
}

UISize ParseSize(const wchar_t* text) {
  int v[2] = {0, 0};
  ParseInts(text, v, 2);
  return {v[0], v[1]};
}

uint32_t ParseColor(const wchar_t* text) {
  const wchar_t* p = text ? text : L"";
  if (*p == L'#') ++p;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) p += 2;
  unsigned long long value = 0;
  for (;; ++p) {
    int d;
    if (*p >= L'0' && *p <= L'9') {
      d = *p - L'0';
    } else if (*p >= L'a' && *p <= L'f') {
      d = *p - L'a' + 10;
    } else if (*p >= L'A' && *p <= L'F') {
      d = *p - L'A' + 10;
    } else {
      break;
    }
    // The cap lies above 32 bits, so an oversized value stays recognisable however many digits
    // follow. "123456789" exceeds 0xFFFFFFFF and returns 0xFFFFFFFF, while "#80FF0000" returns
    // 0x80FF0000.
    value = std::min<unsigned long long>(value * 16 + d, 0x1FFFFFFFFull);
  }
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace values

namespace {

void ApplyImageOption(const std::wstring& key, const std::wstring& value, ImageItem* item) {
  const wchar_t* v = value.c_str();
  if (key == L"file" || key == L"res") {
    item->file = value;
  } else if (key == L"restype") {
    item->restype = value;
  } else if (key == L"source") {
    item->source = values::ParseRect(v);
  } else if (key == L"dest") {
    item->dest = values::ParseRect(v);
    // An explicit dest counts even when it is all zeros, which the rectangle alone could not tell
    // from an absent one.
    item->has_dest = true;
  } else if (key == L"corner") {
    item->corner = values::ParseRect(v);
  } else if (key == L"mask") {
    item->mask = values::ParseColor(v);
  } else if (key == L"fade") {
    item->fade = std::clamp(values::ParseInt(v), 0, 255);
  } else if (key == L"hole") {
    item->hole = values::ParseBool(v);
  } else if (key == L"xtiled") {
    item->xtiled = values::ParseBool(v);
  } else if (key == L"ytiled") {
    item->ytiled = values::ParseBool(v);
  } else if (key == L"resample") {
    item->resample = values::ParseInt(v);
  }
}

// Calls |on_item| for each key='value' item; false when |text| is not in
// item form at all (a bare name).
template <class F>
bool ForEachItem(const std::wstring& text, F on_item) {
  size_t pos = 0;
  bool any = false;
  while (pos < text.size()) {
    size_t eq = text.find(L'=', pos);
    // A broken item ends the scan, but the items before it have already been delivered.
    if (eq == std::wstring::npos || eq + 1 >= text.size() || text[eq + 1] != L'\'') break;
    size_t close = text.find(L'\'', eq + 2);
    if (close == std::wstring::npos) break;
    on_item(text.substr(pos, eq - pos), text.substr(eq + 2, close - eq - 2));
    any = true;
    pos = close + 1;
    // Exactly one space must follow a closing quote for another item.
    if (pos >= text.size() || text[pos] != L' ') break;
    ++pos;
  }
  return any;
}

}  // namespace

std::vector<ImageItem> ParseImageString(const std::wstring& image, const std::wstring& modify) {
  std::vector<ImageItem> images;
  ImageItem current;
  bool is_items = ForEachItem(image, [&](const std::wstring& key, const std::wstring& value) {
    // A name starts a new image only if the current one has a name, so restype may come before or
    // after its res. In "res='1' restype='PNG' res='2'" the second res closes the first image.
    bool new_name = (key == L"file" || key == L"res") && !current.file.empty();
    bool new_type = key == L"restype" && !current.restype.empty();
    if (new_name || new_type) {
      images.push_back(current);
      current = ImageItem();
    }
    ApplyImageOption(key, value, &current);
  });
  if (!is_items) current.file = image;
  images.push_back(current);
  // The overrides run before nameless images are dropped, so |modify| can also supply a missing
  // file.
  for (auto& item : images) {
    ForEachItem(modify, [&](const std::wstring& key, const std::wstring& value) {
      ApplyImageOption(key, value, &item);
    });
  }
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const ImageItem& i) { return i.file.empty(); }),
               images.end());
  return images;
}

UIRect ImageDestRect(const UIRect& item, const ImageItem& image) {
  if (!image.has_dest) return item;
  const UIRect& d = image.dest;
  auto add = [](int a, int b) { return SaturateInt(static_cast<long long>(a) + b); };
  // All four dest values are offsets from the item's top left corner, and the far edges are cut at
  // the item. Item {10,10,110,60} with dest {5,5,200,20} gives {15,15,110,30}.
  return {add(item.left, d.left), add(item.top, d.top), std::min(item.right, add(item.left, d.right)),
          std::min(item.bottom, add(item.top, d.bottom))};
}

UIRect ImageSourceRect(const ImageItem& image, int width, int height) {
  UIRect s = image.source;
  if (s == UIRect()) return {0, 0, width, height};
  s.right = std::min(s.right, width);
  s.bottom = std::min(s.bottom, height);
  s.left = std::max(s.left, 0);
  s.top = std::max(s.top, 0);
  if (s.IsEmpty()) return {};
  return s;
}

std::vector<GridCell> NineGrid(const UIRect& d, const UIRect& s, const UIRect& c, bool hole,
                               bool xtiled, bool ytiled) {
  std::vector<GridCell> cells;
  // Column and row edges in the destination and the source.
  auto add = [](int a, long long b) { return SaturateInt(a + b); };
  // A 100 by 50 destination at the origin with corner {4,2,4,6} has column edges 0, 4, 96, 100 and
  // row edges 0, 2, 44, 50. Insets are widened before negation, since negating INT_MIN as an int
  // would overflow.
  const int dx[4] = {d.left, add(d.left, c.left), add(d.right, -static_cast<long long>(c.right)), d.right};
  const int sx[4] = {s.left, add(s.left, c.left), add(s.right, -static_cast<long long>(c.right)), s.right};
  const int dy[4] = {d.top, add(d.top, c.top), add(d.bottom, -static_cast<long long>(c.bottom)), d.bottom};
  const int sy[4] = {s.top, add(s.top, c.top), add(s.bottom, -static_cast<long long>(c.bottom)), s.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      bool centre = row == 1 && col == 1;
      if (centre && hole) continue;
      GridCell cell;
      cell.dest = {dx[col], dy[row], dx[col + 1], dy[row + 1]};
      cell.source = {sx[col], sy[row], sx[col + 1], sy[row + 1]};
      // A destination narrower than its two side insets has a middle column with reversed edges,
      // which is skipped here.
      if (cell.dest.IsEmpty() || cell.source.IsEmpty()) continue;
      cell.tile_x = centre && xtiled;
      cell.tile_y = centre && ytiled;
      cells.push_back(cell);
    }
  }
  return cells;
}

}  // namespace SkinUI
