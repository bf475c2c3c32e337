// The placing arithmetic of the layouts, apart from the controls: a container
// describes its visible children and gets their rectangles back. Pure, so it
// builds natively and is tested with exact rectangles.
#pragma once

#include <functional>
#include <vector>

#include "skinui/ui_values.h"

namespace SkinUI {

// What a layout needs to know of one visible child.
struct LayoutChild {
  bool floating = false;
  int fixed_x = 0;
  int fixed_y = 0;
  int fixed_width = 0;
  int fixed_height = 0;
  int min_width = 0;
  int min_height = 0;
  int max_width = 100000000;
  int max_height = 100000000;
  UIRect padding;
  // The child's EstimateSize for the space offered.
  std::function<UISize(UISize)> estimate;
};

// A floating child inside |parent|: negative offsets count from the parent's
// right or bottom edge.
UIRect PlaceFloating(const UIRect& parent, const LayoutChild& child);

// Every child of a plain container gets |rect| less |inset|, floating ones
// their floating place.
std::vector<UIRect> LayoutPlain(const UIRect& rect, const UIRect& inset,
                                const std::vector<LayoutChild>& children);

// Children stacked top to bottom (or left to right). Children with no height
// (width) of their own share what the others leave; the last of them absorbs
// the rounding. A child's paddings count in the fixed total as well as in
// what remains for it, so an adjustable child with paddings comes out
// smaller by them, and the far padding lies inside the child's rectangle:
// the placement of the existing skins depends on both.
std::vector<UIRect> LayoutVertical(const UIRect& rect, const UIRect& inset, int spacing,
                                   const std::vector<LayoutChild>& children);
std::vector<UIRect> LayoutHorizontal(const UIRect& rect, const UIRect& inset, int spacing,
                                     const std::vector<LayoutChild>& children);

}  // namespace SkinUI
