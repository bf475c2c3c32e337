/*
 * Turns a parent rectangle and a list of child descriptions into one rectangle per child, at the
 * same index as the child. The vertical and horizontal entry points share one routine, which sees
 * the direction only through a small axis adapter. That routine first measures the children to
 * find the share of those without a size, then walks them again to place them. Floating children
 * skip the stacking and are placed against the whole parent. Sums run in 64 bits and are saturated
 * to int at the end, so extreme coordinates do not wrap around.
 */
#include "skinui/ui_layout.h"

#include <algorithm>
#include <cstdint>

namespace SkinUI {

namespace {

// Moves each edge inwards, so {0, 0, 100, 50} with an inset of 5 on all sides gives {5, 5, 95,
// 45}. An inset larger than the rectangle leaves right below left; nothing here corrects that.
UIRect Deflate(const UIRect& r, const UIRect& inset) {
  using L = long long;
  return {SaturateInt(L{r.left} + inset.left), SaturateInt(L{r.top} + inset.top),
          SaturateInt(L{r.right} - inset.right), SaturateInt(L{r.bottom} - inset.bottom)};
}

// Without a callback the fixed size stands in, and a zero there makes the child adjustable in
// LayoutBox.
UISize Estimate(const LayoutChild& child, UISize available) {
  return child.estimate ? child.estimate(available) : UISize{child.fixed_width, child.fixed_height};
}

// One axis of a box layout. "Main" is the stacking direction (height for the
// vertical layout), "cross" the other one; the horizontal layout swaps them.
struct Axis {
  bool vertical;
  int Main(UISize s) const { return vertical ? s.cy : s.cx; }
  int Cross(UISize s) const { return vertical ? s.cx : s.cy; }
  // The inverse of Main and Cross: on the vertical axis Make(30, 200) gives a width of 200 and a
  // height of 30.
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

// The maximum is applied last and wins a conflict: with minimum 50 and maximum 30, a value of 10
// becomes 50 and then 30.
int ClampMain(const Axis& axis, const LayoutChild& c, int value) {
  value = std::max(value, axis.MinMain(c));
  return std::min(value, axis.MaxMain(c));
}

// With no spacing or paddings, a main size of 101 and children of 20, 0 and 0, the fixed total is
// 20 and the share is 81 / 2 = 40. The children get 20, 40 and 41.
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
    // Zero marks a child that shares the leftover space. It adds only its paddings to the total,
    // and its limits are applied when it is placed.
    if (size == 0) {
      ++adjustable;
    } else {
      size = ClampMain(axis, c, size);
    }
    fixed_total += static_cast<long long>(size) + axis.PadBefore(c) + axis.PadAfter(c);
    ++measured;
  }
  // Spacing lies between children, so three of them have two gaps. The guard keeps an empty list
  // from adding a negative gap.
  if (measured > 0) fixed_total += static_cast<long long>(measured - 1) * spacing;
  int expand = 0;
  if (adjustable > 0) {
    // When the sized children already overfill the content, the share is zero and not negative.
    expand = SaturateInt(std::max<long long>(0, (main_size - fixed_total) / adjustable));
  }

  // Placing pass.
  long long pos = axis.vertical ? content.top : content.left;
  long long remaining = main_size;
  // Each sized child takes its size off when placed, so the last adjustable child leaves room for
  // sized ones after it: with 100 to fill and a child of 30 still to come, it gets 70.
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
    // The child is asked again, now with the space really left, and may answer differently. The
    // test for the last adjustable child relies on it answering zero in both passes or in neither.
    int size = axis.Main(Estimate(c, axis.Make(clamped_remaining, cross_size)));
    if (size == 0) {
      ++adjustable_seen;
      size = expand;
      if (adjustable_seen == adjustable) {
        size = static_cast<int>(std::clamp<long long>(remaining - axis.PadAfter(c) - fixed_left, 0,
                                                      INT32_MAX));
      }
      // If a limit changes an earlier share, the last adjustable child takes up the difference:
      // two sharing 100, the first capped at 20, come out as 20 and 80.
      size = ClampMain(axis, c, size);
    } else {
      size = ClampMain(axis, c, size);
      fixed_left -= size;
    }
    long long cross = axis.FixedCross(c);
    // Without a fixed cross size the child stretches over the content, less its paddings.
    if (cross == 0) cross = static_cast<long long>(cross_size) - axis.PadCrossBefore(c) - axis.PadCrossAfter(c);
    cross = std::max(cross, 0LL);
    cross = std::min<long long>(std::max<long long>(cross, axis.MinCross(c)), axis.MaxCross(c));

    const long long main_begin = pos + axis.PadBefore(c);
    const long long main_end = main_begin + size + axis.PadAfter(c);
    const long long cross_begin =
        static_cast<long long>(axis.vertical ? content.left : content.top) + axis.PadCrossBefore(c);
    const long long cross_end = cross_begin + cross;
    UIRect r{SaturateInt(cross_begin), SaturateInt(main_begin), SaturateInt(cross_end),
             SaturateInt(main_end)};
    // |r| is built as for the vertical layout. For the horizontal one, cross 0 to 50 and main 10
    // to 30 give {0, 10, 50, 30}, which is swapped to {10, 0, 30, 50}.
    out[i] = axis.vertical ? r : UIRect{r.top, r.left, r.bottom, r.right};
    pos += static_cast<long long>(size) + spacing + axis.PadBefore(c) + axis.PadAfter(c);
    // The padding before the child was already taken off ahead of its estimate, so it must not be
    // subtracted again.
    remaining -= static_cast<long long>(size) + spacing + axis.PadAfter(c);
  }
  return out;
}

}  // namespace

// With a parent right edge of 200, a fixed_x of -10 and a width of 50, the child spans 140 to 190.
// A fixed size below 1 falls back to the estimate.
UIRect PlaceFloating(const UIRect& parent, const LayoutChild& child) {
  UISize estimated = Estimate(child, {parent.Width(), parent.Height()});
  int width = child.fixed_width >= 1 ? child.fixed_width : estimated.cx;
  int height = child.fixed_height >= 1 ? child.fixed_height : estimated.cy;
  long long left, top, right, bottom;
  if (child.fixed_x >= 0) {
    left = static_cast<long long>(parent.left) + child.fixed_x;
    right = left + width;
  } else {
    right = static_cast<long long>(parent.right) + child.fixed_x;
    left = right - width;
  }
  if (child.fixed_y >= 0) {
    top = static_cast<long long>(parent.top) + child.fixed_y;
    bottom = top + height;
  } else {
    bottom = static_cast<long long>(parent.bottom) + child.fixed_y;
    top = bottom - height;
  }
  return {SaturateInt(left), SaturateInt(top), SaturateInt(right), SaturateInt(bottom)};
}

std::vector<UIRect> LayoutPlain(const UIRect& rect, const UIRect& inset,
                                const std::vector<LayoutChild>& children) {
  std::vector<UIRect> out;
  out.reserve(children.size());
  // Children that do not float all get the same rectangle and overlap; their own paddings and size
  // limits are not consulted.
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
