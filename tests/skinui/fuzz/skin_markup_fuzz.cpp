// libFuzzer target for the skin document parser and the attribute value
// syntax (skinui/skin_markup.h, skinui/ui_values.h, skinui/ui_layout.h), built
// natively by run_fuzz.sh. Every attribute value of a parsed document is also
// read as each kind of value, and the elements' numbers feed a layout pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "skinui/skin_markup.h"
#include "skinui/ui_layout.h"
#include "skinui/ui_values.h"

using namespace SkinUI;

namespace {

void Walk(CSkinMarkupNode node, int depth) {
  std::vector<LayoutChild> children;
  for (CSkinMarkupNode n = node; n.IsValid(); n = n.GetSibling()) {
    LayoutChild child;
    for (int i = 0; i < n.GetAttributeCount(); ++i) {
      const wchar_t* value = n.GetAttributeValue(i);
      UIRect rect = values::ParseRect(value);
      values::ParseColor(value);
      values::ParseBool(value);
      child.fixed_width = values::ParseInt(value);
      child.fixed_height = values::ParseSize(value).cy;
      child.padding = rect;
      child.fixed_x = rect.left;
      child.fixed_y = rect.top;
      child.floating = (i & 1) != 0;
      for (const ImageItem& image : ParseImageString(value, L"fade='128'")) {
        UIRect dest = ImageDestRect({0, 0, 1400, 800}, image);
        NineGrid(dest, ImageSourceRect(image, 259, 32), image.corner, image.hole, image.xtiled,
                 image.ytiled);
      }
    }
    children.push_back(child);
    // Deep documents are walked only so far: the parser itself is iterative.
    if (depth < 64) Walk(n.GetChild(), depth + 1);
  }
  LayoutVertical({0, 0, 1400, 800}, {}, 0, children);
  LayoutHorizontal({0, 0, 1400, 800}, {1, 2, 3, 4}, 2, children);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSkinMarkup markup;
  SkinEncoding encoding = SkinEncoding::kUtf8;
  if (size > 0 && data[0] == 0xFE) encoding = SkinEncoding::kUtf16;
  if (size > 0 && data[0] == 0xA0) encoding = SkinEncoding::kAnsi;
  if (!markup.Load(data, size, encoding)) {
    if (markup.GetLastErrorMessage().empty()) __builtin_trap();
    return 0;
  }
  Walk(markup.GetRoot(), 0);
  return 0;
}
