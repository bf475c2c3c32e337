#include "skinui/ui_layout.h"

#include <algorithm>
#include <cstdint>

namespace SkinUI {

namespace {

UIRect Deflate(const UIRect& r, const UIRect& inset) {
  return {r.left + inset.left, r.top + inset.top, r.right - inset.right, r.bottom - inset.bottom};
}

UISize Estimate(const LayoutChild& child, UISize available) {
  return child.estimate ? child.estimate(available) : UISize{child.fixed_width, child.fixed_height};
}

// One axis of a box layout. "Main" is the stacking direction (height for the
// vertical layout), "cross" the other one; the horizontal layout swaps them.
struct Axis {
  bool vertical;
  int Main(UISize s) const { return vertical ? s.cy : s.cx; }
  int Cross(UISize s) const { return vertical ? s.cx : s.cy; }
  UISize Make(int main, int cross) const { return vertical ? UISize{cross, main} : UISize{main, cross}; }
  int FixedMain(const LayoutChild& c) const { return vertical ? c.fixed_height : c.fixed_width; }
  int FixedCross(const LayoutChild& c) const { return vertical ? c.fixed_width : c.fixed_height; }
  int MinMain(const LayoutChild& c) const { return vertical ? c.min_height : c.min_width; }
  int MaxMain(const LayoutChild& c) const { return vertical ? c.max_height : c.max_width; }
  int MinCross(const LayoutChild& c) const { return vertical ? c.min_width : c.min_height; }
  int MaxCross(const LayoutChild& c) const { return vertical ? c.max_width : c.max_height; }
  // Padding before and after along the main axis, and across it.
  int PadBefore(const LayoutChild& c) const { return vertical ? c.padding.top : c.padding.left; }
  int PadAfter(const LayoutChild& c) const { return vertical ? c.padding.bottom : c.padding.right; }
  int PadCrossBefore(const LayoutChild& c) const { return vertical ? c.padding.left : c.padding.top; }
  int PadCrossAfter(const LayoutChild& c) const { return vertical ? c.padding.right : c.padding.bottom; }
};

int ClampMain(const Axis& axis, const LayoutChild& c, int value) {
  value = std::max(value, axis.MinMain(c));
  return std::min(value, axis.MaxMain(c));
}

std::vector<UIRect> LayoutBox(const Axis& axis, const UIRect& rect, const UIRect& inset,
                              int spacing, const std::vector<LayoutChild>& children) {
  std::vector<UIRect> out(children.size());
  const UIRect content = Deflate(rect, inset);
  const UISize avail{content.Width(), content.Height()};
  const int main_size = axis.Main(avail);
  const int cross_size = axis.Cross(avail);

  // Measuring pass.
  int adjustable = 0;
  int measured = 0;
  long long fixed_total = 0;
  for (const auto& c : children) {
    if (c.floating) continue;
    int size = axis.Main(Estimate(c, avail));
    if (size == 0) {
      ++adjustable;
    } else {
      size = ClampMain(axis, c, size);
    }
    fixed_total += static_cast<long long>(size) + axis.PadBefore(c) + axis.PadAfter(c);
    ++measured;
  }
  if (measured > 0) fixed_total += static_cast<long long>(measured - 1) * spacing;
  int expand = 0;
  if (adjustable > 0) {
    expand = static_cast<int>(std::max<long long>(0, (main_size - fixed_total) / adjustable));
  }

  // Placing pass.
  int pos = axis.vertical ? content.top : content.left;
  long long remaining = main_size;
  long long fixed_left = fixed_total;
  int adjustable_seen = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    const auto& c = children[i];
    if (c.floating) {
      out[i] = PlaceFloating(rect, c);
      continue;
    }
    remaining -= axis.PadBefore(c);
    int clamped_remaining = static_cast<int>(std::clamp<long long>(remaining, INT32_MIN, INT32_MAX));
    int size = axis.Main(Estimate(c, axis.Make(clamped_remaining, cross_size)));
    if (size == 0) {
      ++adjustable_seen;
      size = expand;
      if (adjustable_seen == adjustable) {
        size = static_cast<int>(std::clamp<long long>(remaining - axis.PadAfter(c) - fixed_left, 0,
                                                      INT32_MAX));
      }
      size = ClampMain(axis, c, size);
    } else {
      size = ClampMain(axis, c, size);
      fixed_left -= size;
    }
    int cross = axis.FixedCross(c);
    if (cross == 0) cross = cross_size - axis.PadCrossBefore(c) - axis.PadCrossAfter(c);
    cross = std::max(cross, 0);
    cross = std::min(std::max(cross, axis.MinCross(c)), axis.MaxCross(c));

    int main_begin = pos + axis.PadBefore(c);
    int main_end = main_begin + size + axis.PadAfter(c);
    int cross_begin = (axis.vertical ? content.left : content.top) + axis.PadCrossBefore(c);
    int cross_end = cross_begin + cross;
    out[i] = axis.vertical ? UIRect{cross_begin, main_begin, cross_end, main_end}
                           : UIRect{main_begin, cross_begin, main_end, cross_end};
    pos += size + spacing + axis.PadBefore(c) + axis.PadAfter(c);
    remaining -= static_cast<long long>(size) + spacing + axis.PadAfter(c);
  }
  return out;
}

}  // namespace

UIRect PlaceFloating(const UIRect& parent, const LayoutChild& child) {
  UISize estimated = Estimate(child, {parent.Width(), parent.Height()});
  int width = child.fixed_width >= 1 ? child.fixed_width : estimated.cx;
  int height = child.fixed_height >= 1 ? child.fixed_height : estimated.cy;
  UIRect r;
  if (child.fixed_x >= 0) {
    r.left = parent.left + child.fixed_x;
    r.right = r.left + width;
  } else {
    r.right = parent.right + child.fixed_x;
    r.left = r.right - width;
  }
  if (child.fixed_y >= 0) {
    r.top = parent.top + child.fixed_y;
    r.bottom = r.top + height;
  } else {
    r.bottom = parent.bottom + child.fixed_y;
    r.top = r.bottom - height;
  }
  return r;
}

std::vector<UIRect> LayoutPlain(const UIRect& rect, const UIRect& inset,
                                const std::vector<LayoutChild>& children) {
  std::vector<UIRect> out;
  out.reserve(children.size());
  for (const auto& c : children) {
    out.push_back(c.floating ? PlaceFloating(rect, c) : Deflate(rect, inset));
  }
  return out;
}

std::vector<UIRect> LayoutVertical(const UIRect& rect, const UIRect& inset, int spacing,
                                   const std::vector<LayoutChild>& children) {
  return LayoutBox(Axis{true}, rect, inset, spacing, children);
}

std::vector<UIRect> LayoutHorizontal(const UIRect& rect, const UIRect& inset, int spacing,
                                     const std::vector<LayoutChild>& children) {
  return LayoutBox(Axis{false}, rect, inset, spacing, children);
}

}  // namespace SkinUI
