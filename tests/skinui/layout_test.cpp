// Layout: the box arithmetic with exact rectangles, floating placement, and
// the two pages of the game skin laid out in the 1400x800 window.
#include <gtest/gtest.h>

#include <memory>

#include "skinui/skin_builder.h"
#include "skinui/ui_container.h"
#include "skinui/ui_label.h"
#include "skinui/ui_layout.h"
#include "skinui/ui_manager.h"
#include "tests/skinui/skin_test_util.h"

namespace SkinUI {

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on rectangles fails, so it
// has to sit in the namespace of UIRect and not in the unnamed one below.
void PrintTo(const UIRect& r, std::ostream* os);

namespace {

// A zero width or height leaves that axis to the layout: along the stacking direction the child
// shares the rest, across it the child fills the area.
LayoutChild Fixed(int width, int height, UIRect padding = {}) {
  LayoutChild c;
  c.fixed_width = width;
  c.fixed_height = height;
  c.padding = padding;
  return c;
}

TEST(LayoutArithmeticTest, VerticalSharesTheRestAndTheLastAbsorbsRounding) {
  // 100 / 3 gives 33 to the first two children; the last gets 100 - 66 = 34, so the column ends
  // exactly at 100.
  auto rects = LayoutVertical({0, 0, 50, 100}, {}, 0, {Fixed(0, 0), Fixed(0, 0), Fixed(0, 0)});
  EXPECT_EQ(rects[0], (UIRect{0, 0, 50, 33}));
  EXPECT_EQ(rects[1], (UIRect{0, 33, 50, 66}));
  EXPECT_EQ(rects[2], (UIRect{0, 66, 50, 100}));
  // Inset, spacing, a fixed child and min/max clamps.
  LayoutChild clamped = Fixed(0, 0);
  clamped.max_height = 10;
  // The inset leaves 190 pixels, and the clamped child takes 10 of its larger share. The last gets
  // 190 - 30 - 10 - 8 - 8 = 134, so it ends at 197 and not at the inset edge, 205.
  auto more = LayoutVertical({10, 10, 110, 210}, {5, 5, 5, 5}, 4, {Fixed(20, 30), clamped, Fixed(0, 0)});
  EXPECT_EQ(more[0], (UIRect{15, 15, 35, 45}));
  EXPECT_EQ(more[1], (UIRect{15, 49, 105, 59}));
  EXPECT_EQ(more[2], (UIRect{15, 63, 105, 197}));  // spacing counted twice too
}

TEST(LayoutArithmeticTest, PaddingsOfTheLastAdjustableChildCountTwice) {
  // One adjustable child with paddings 0,32,0,0 under a 32-pixel bar in 798.
  auto rects = LayoutVertical({2, 2, 1396, 800}, {}, 0, {Fixed(0, 32), Fixed(0, 0, {0, 32, 0, 0})});
  EXPECT_EQ(rects[0], (UIRect{2, 2, 1396, 34}));
  // The top is 2 + 32 + 32 = 66. The height is 798 - 32 for the bar, less the 32 padding twice,
  // which is 702, so the bottom is 768.
  EXPECT_EQ(rects[1], (UIRect{2, 66, 1396, 768}));
  // The far padding lies inside the child's own rectangle.
  auto bottom = LayoutVertical({0, 0, 100, 100}, {}, 0, {Fixed(0, 20, {0, 0, 0, 5}), Fixed(0, 10)});
  EXPECT_EQ(bottom[0], (UIRect{0, 0, 100, 25}));
  EXPECT_EQ(bottom[1], (UIRect{0, 25, 100, 35}));
}

TEST(LayoutArithmeticTest, HorizontalIsTheSameWithAxesExchanged) {
  auto rects = LayoutHorizontal({0, 0, 1400, 800}, {}, 0, {Fixed(0, 0, {2, 2, 2, 0})});
  // Paddings of 2 + 2 counted twice leave 1392; the right padding then widens the child's own
  // rectangle to 1394, from 2 to 1396.
  EXPECT_EQ(rects[0], (UIRect{2, 2, 1396, 800}));
  auto bar = LayoutHorizontal({0, 0, 300, 32}, {}, 0,
                              {Fixed(60, 24, {10, 4, 0, 0}), Fixed(0, 0), Fixed(18, 13, {8, 10, 0, 0})});
  EXPECT_EQ(bar[0], (UIRect{10, 4, 70, 28}));
  // The first child's left padding is in the fixed total and was also used.
  EXPECT_EQ(bar[1], (UIRect{70, 0, 264, 32}));
  EXPECT_EQ(bar[2], (UIRect{272, 10, 290, 23}));
}

// A negative offset is measured from the far edge to the child's far side: x = -10 with width 30
// gives right = 1400 - 10 = 1390 and left = 1360. Zero still counts from the near edge.
TEST(LayoutArithmeticTest, FloatingPlacementWithNegativeOffsets) {
  static const struct {
    int x, y, width, height;
    UIRect expected;
  } kCases[] = {
      {1176, 169, 40, 40, {1176, 169, 1216, 209}},
      {-10, 20, 30, 15, {1360, 20, 1390, 35}},
      {15, -5, 30, 15, {15, 780, 45, 795}},
      {-1, -1, 10, 10, {1389, 789, 1399, 799}},
      {0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    LayoutChild child = Fixed(c.width, c.height);
    child.floating = true;
    child.fixed_x = c.x;
    child.fixed_y = c.y;
    EXPECT_EQ(PlaceFloating({0, 0, 1400, 800}, child), c.expected) << c.x << "," << c.y;
  }
  // Floating children do not take part in the stacking.
  LayoutChild floating = Fixed(40, 40);
  floating.floating = true;
  floating.fixed_x = -50;
  // The offset is relative to the area passed in, so right = 300 - 50 = 250. The other child still
  // receives the whole area.
  auto rects = LayoutVertical({100, 100, 300, 300}, {}, 0, {floating, Fixed(0, 0)});
  EXPECT_EQ(rects[0], (UIRect{210, 100, 250, 140}));
  EXPECT_EQ(rects[1], (UIRect{100, 100, 300, 300}));
}

TEST(LayoutArithmeticTest, AbsurdNumbersSaturateInsteadOfOverflowing) {
  const int kMax = 2147483647;
  auto rects = LayoutVertical({0, 0, 100, 100}, {}, 0, {Fixed(0, 0, {kMax, kMax, kMax, kMax})});
  EXPECT_EQ(rects[0], (UIRect{kMax, kMax, kMax, kMax}));
  LayoutChild distant = Fixed(kMax, kMax);
  distant.floating = true;
  distant.fixed_x = kMax;
  // Written as -kMax - 1 because the literal 2147483648 does not fit an int. The bottom, 20 - kMax
  // - 1, is representable; subtracting the height from it is what has to saturate.
  distant.fixed_y = -kMax - 1;
  EXPECT_EQ(PlaceFloating({10, 10, 20, 20}, distant), (UIRect{kMax, -kMax - 1, kMax, 20 - kMax - 1}));
  ImageItem image;
  image.has_dest = true;
  image.dest = {kMax, kMax, kMax, kMax};
  // Shifting by the area's origin pins both edges of each axis at kMax, which leaves no extent.
  EXPECT_TRUE(ImageDestRect({10, 10, 20, 20}, image).IsEmpty());
}

// Builds the real skin for every test. The resource folder is set through static calls and so
// outlives a manager, hence the reset both before and after; it must be set before the builder
// looks up main.xml.
class SkinLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    CUIManager::ResetResources();
    CUIManager::SetResourceFolder(skin_test::SkinDir());
    CSkinBuilder builder;
    root_ = builder.Create(L"main.xml", nullptr, nullptr, &manager_);
    ASSERT_NE(root_, nullptr) << builder.GetErrorMessage().c_str();
    manager_.AttachDialog(root_);
  }
  void TearDown() override { CUIManager::ResetResources(); }

  RECT Pos(const wchar_t* name) {
    CControlUI* c = manager_.FindControl(name);
    // An unknown name yields a rectangle that no expectation matches, so the test fails on a
    // comparison instead of dereferencing null.
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
  }
  // The first control of |name| in document order (the login frame's own).
  RECT LoginButton(const wchar_t* name) {
    auto* main = static_cast<CContainerUI*>(manager_.FindControl(L"main_wnd"));
    for (int i = 0; i < main->GetCount(); ++i) {
      if (main->GetItemAt(i)->GetName() == name) return main->GetItemAt(i)->GetPos();
    }
    return RECT{-1, -1, -1, -1};
  }

  CUIManager manager_;
  CControlUI* root_ = nullptr;
};

// RECT has no operator==, so positions are converted before they are compared.
UIRect U(const RECT& r) { return ToUIRect(r); }

TEST_F(SkinLayoutTest, LoginFrameComesOutToThePixel) {
  manager_.LayoutRoot({0, 0, 1400, 800});
  EXPECT_EQ(U(Pos(L"main_wnd")), (UIRect{0, 0, 1400, 800}));
  EXPECT_EQ(U(Pos(L"main_browser_page")), (UIRect{294, 159, 1142, 639}));
  EXPECT_EQ(U(LoginButton(L"close")), (UIRect{1176, 169, 1216, 209}));
  EXPECT_EQ(U(LoginButton(L"min")), (UIRect{1146, 151, 1178, 183}));
  // A finished layout clears the pending update; the next test sees visibility changes raise it
  // again.
  EXPECT_FALSE(manager_.IsUpdateNeeded());
}

TEST_F(SkinLayoutTest, PlayPageComesOutToThePixel) {
  manager_.FindControl(L"main_wnd")->SetVisible(false);
  manager_.FindControl(L"play_wnd")->SetVisible(true);
  EXPECT_TRUE(manager_.IsUpdateNeeded());
  manager_.LayoutRoot({0, 0, 1400, 800});
  EXPECT_EQ(U(Pos(L"play_wnd")), (UIRect{2, 2, 1396, 800}));
  auto* play = static_cast<CContainerUI*>(manager_.FindControl(L"play_wnd"));
  EXPECT_EQ(U(play->GetItemAt(0)->GetPos()), (UIRect{2, 2, 1396, 34}));
  // The same sum as in PaddingsOfTheLastAdjustableChildCountTwice, now reached from the skin's own
  // attributes.
  EXPECT_EQ(U(Pos(L"play_browser_page")), (UIRect{2, 66, 1396, 768}));
  // The buttons of the title bar stay inside it, from left to right.
  RECT bar = Pos(L"top_right");
  EXPECT_EQ(bar.right - bar.left, 392);
  // Holds the right edge of the previous button, so each one must start at or after it: gaps are
  // allowed, overlaps are not.
  int x = bar.left;
  for (const wchar_t* name : {L"charge", L"site", L"shouye", L"kefu", L"tray", L"min", L"max", L"close"}) {
    RECT r = Pos(name);
    EXPECT_GE(r.left, x) << name;
    EXPECT_LE(r.right, bar.right) << name;
    EXPECT_GE(r.top, 2) << name;
    EXPECT_LE(r.bottom, 34) << name;
    x = r.right;
  }
  // Hiding a button gives its place to the ones after it.
  RECT site = Pos(L"site");
  manager_.FindControl(L"charge")->SetVisible(false);
  manager_.LayoutRoot({0, 0, 1400, 800});
  EXPECT_LT(Pos(L"site").left, site.left);
}

// The height is the font's tmHeight plus 4 for a label or 8 for a button, unless a fixed height
// replaces it; the width stays 0 until one is fixed. The controls need a manager because the font
// comes from it.
TEST_F(SkinLayoutTest, LabelsAndButtonsEstimateFromTheirFont) {
  CLabelUI label;
  CButtonUI button;
  label.SetManager(&manager_, nullptr, false);
  button.SetManager(&manager_, nullptr, false);
  int height = manager_.GetDefaultFontInfo().metrics.tmHeight;
  ASSERT_GT(height, 0);
  EXPECT_EQ(label.EstimateSize({100, 100}), (UISize{0, height + 4}));
  EXPECT_EQ(button.EstimateSize({100, 100}), (UISize{0, height + 8}));
  label.SetFixedWidth(30);
  label.SetFont(1);
  EXPECT_EQ(label.EstimateSize({100, 100}), (UISize{30, manager_.GetFontInfo(1).metrics.tmHeight + 4}));
  button.SetFixedHeight(13);
  EXPECT_EQ(button.EstimateSize({100, 100}), (UISize{0, 13}));
  label.SetManager(nullptr, nullptr, false);
  button.SetManager(nullptr, nullptr, false);
}

TEST_F(SkinLayoutTest, FindControlAtAPointTakesTheTopmostVisibleControl) {
  manager_.LayoutRoot({0, 0, 1400, 800});
  // This point lies in the login frame's close button, 1176 to 1216 across, just right of min,
  // which ends at 1178. main_wnd contains it too, so the child has to win over its parent.
  EXPECT_EQ(manager_.FindControl(POINT{1180, 175})->GetClass(), std::wstring(L"ButtonUI"));
  EXPECT_EQ(manager_.FindControl(POINT{300, 200}), manager_.FindControl(L"main_browser_page"));
  EXPECT_EQ(manager_.FindControl(POINT{10, 10}), manager_.FindControl(L"main_wnd"));
  EXPECT_EQ(manager_.FindControl(POINT{1500, 10}), nullptr);
}

}  // namespace
}  // namespace SkinUI
