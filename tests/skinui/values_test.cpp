// The attribute value syntax, image strings and the nine-grid cells.
#include <gtest/gtest.h>

#include "skinui/ui_values.h"

namespace SkinUI {

// GoogleTest finds this overload by argument-dependent lookup, so it stays outside the unnamed
// namespace below; moved in there, it would no longer be found when a rectangle check fails.
void PrintTo(const UIRect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// Parsing takes an optional sign and the digits after it, and stops at the first other character,
// so "3.9" gives 3 and a lone "-" gives 0. A leading space already stops it, unlike wcstol, which
// skips blanks. Values outside the int range clamp to its limits, and leading zeros do not mean
// octal.
TEST(ValueSyntaxTest, Integers) {
  static const struct {
    const wchar_t* text;
    int value;
  } kCases[] = {{L"42", 42},     {L"-7", -7},          {L"+5", 5},     {L"12px", 12},
                {L"3.9", 3},     {L"", 0},             {L"abc", 0},    {L"-", 0},
                {L" 4", 0},      {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1},
                {L"0080", 80}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text " << c.text);
    EXPECT_EQ(values::ParseInt(c.text), c.value);
  }
}

// The match is exact: letter case, "1" and even a trailing space all make the value false.
TEST(ValueSyntaxTest, BooleansAreTrueOnlyForTrue) {
  EXPECT_TRUE(values::ParseBool(L"true"));
  for (const wchar_t* text : {L"True", L"TRUE", L"1", L"yes", L"true ", L"", L"false"}) {
    EXPECT_FALSE(values::ParseBool(text)) << text;
  }
}

// Numbers fill left, top, right, bottom in that order and missing ones stay 0. An empty slot keeps
// its place, so "1,,3" puts 3 in right; a fifth number is ignored, and "1;2" ends at the semicolon
// with only left set.
TEST(ValueSyntaxTest, RectanglesAndSizesWithMissingNumbers) {
  static const struct {
    const wchar_t* text;
    UIRect rect;
  } kCases[] = {{L"294,159", {294, 159, 0, 0}},      {L"10", {10, 0, 0, 0}},
                {L"2,2,2,0", {2, 2, 2, 0}},          {L"1,2,3,4,5", {1, 2, 3, 4}},
                {L"-5,6,-7,8", {-5, 6, -7, 8}},      {L"", {0, 0, 0, 0}},
                {L"1;2", {1, 0, 0, 0}},              {L"1,,3", {1, 0, 3, 0}},
                {L"0,32,0,0", {0, 32, 0, 0}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text " << c.text);
    EXPECT_EQ(values::ParseRect(c.text), c.rect);
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(values::ParseSize(L"1400,800"), (UISize{1400, 800}));
  EXPECT_EQ(values::ParseSize(L"340"), (UISize{340, 0}));
}

// "#" and "0x" may come alone or together, and reading ends at the first character that is not a
// hex digit. No alpha is filled in: the six digits of "#ffffff" give alpha 0, not an opaque white.
TEST(ValueSyntaxTest, ColoursAreArgbWithOptionalPrefixes) {
  static const struct {
    const wchar_t* text;
    uint32_t colour;
  } kCases[] = {{L"ffe2d6be", 0xffe2d6be},  {L"#ff000000", 0xff000000},
                {L"0xFFFFFFFF", 0xffffffff}, {L"#ffffff", 0x00ffffff},
                {L"#0x80102030", 0x80102030}, {L"", 0},
                {L"#12zz", 0x12},            {L"#1ffffffff", 0xffffffff}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text " << c.text);
    EXPECT_EQ(values::ParseColor(c.text), c.colour);
  }
}

TEST(ImageStringTest, BareNamesAndItems) {
  auto bare = ParseImageString(L"MainWindow/frame.png");
  // ASSERT rather than EXPECT, because indexing an empty result on the next line would be
  // undefined behaviour.
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].file, L"MainWindow/frame.png");
  EXPECT_FALSE(bare[0].has_dest);

  auto items = ParseImageString(
      L"file='PlayWindow/min.png' source='0,0,18,2' dest='0,6,18,8' corner='1,2,3,4' "
      L"mask='#ffff00ff' fade='128' hole='true' xtiled='true' ytiled='false'");
  ASSERT_EQ(items.size(), 1u);
  const ImageItem& i = items[0];
  EXPECT_EQ(i.file, L"PlayWindow/min.png");
  EXPECT_EQ(i.source, (UIRect{0, 0, 18, 2}));
  EXPECT_TRUE(i.has_dest);
  EXPECT_EQ(i.dest, (UIRect{0, 6, 18, 8}));
  EXPECT_EQ(i.corner, (UIRect{1, 2, 3, 4}));
  EXPECT_EQ(i.mask, 0xffff00ffu);
  EXPECT_EQ(i.fade, 128);
  EXPECT_TRUE(i.hole);
  EXPECT_TRUE(i.xtiled);
  EXPECT_FALSE(i.ytiled);
}

// What was read before the break is kept: the glued string still yields its file and source, and
// only the dest after it is lost. A value whose closing quote is missing is dropped as well.
TEST(ImageStringTest, ParsingStopsWithoutExactlyOneSpaceAfterAQuote) {
  auto glued = ParseImageString(L"file='a.png' source='0,0,18,2'dest='0,6,18,8'");
  ASSERT_EQ(glued.size(), 1u);
  EXPECT_EQ(glued[0].source, (UIRect{0, 0, 18, 2}));
  EXPECT_FALSE(glued[0].has_dest);
  auto two_spaces = ParseImageString(L"file='a.png'  dest='0,6,18,8'");
  ASSERT_EQ(two_spaces.size(), 1u);
  EXPECT_FALSE(two_spaces[0].has_dest);
  auto open_quote = ParseImageString(L"file='a.png' dest='0,6");
  ASSERT_EQ(open_quote.size(), 1u);
  EXPECT_FALSE(open_quote[0].has_dest);
}

// The second argument is applied to each image after its own attributes: fade 10 becomes 200 in
// the first, and the second, which names no fade, gets 200 too.
TEST(ImageStringTest, SecondFileStartsANewImageAndModifiersOverride) {
  auto two = ParseImageString(L"file='a.png' fade='10' file='b.png' source='1,1,2,2'", L"fade='200'");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].file, L"a.png");
  EXPECT_EQ(two[0].source, UIRect());
  EXPECT_EQ(two[0].fade, 200);
  EXPECT_EQ(two[1].file, L"b.png");
  EXPECT_EQ(two[1].source, (UIRect{1, 1, 2, 2}));
  EXPECT_EQ(two[1].fade, 200);
  // "res" starts a new image just as "file" does, and its value lands in the same field.
  auto res = ParseImageString(L"res='101' restype='PNG' res='102' restype='PNG'");
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0].file, L"101");
  EXPECT_EQ(res[0].restype, L"PNG");
  EXPECT_EQ(res[1].file, L"102");
  EXPECT_TRUE(ParseImageString(L"").empty());
  // Attributes with no file or res before them produce no image.
  EXPECT_TRUE(ParseImageString(L"source='0,0,1,1'").empty());
}

TEST(ImageStringTest, DestinationAndSourceRectangles) {
  ImageItem item;
  item.has_dest = true;
  item.dest = {0, 6, 18, 8};
  // The destination is relative to the control's top left corner: 50 + 6 = 56 and 50 + 8 = 58.
  EXPECT_EQ(ImageDestRect({100, 50, 118, 63}, item), (UIRect{100, 56, 118, 58}));
  item.dest = {5, 5, 500, 500};  // cut to the control
  EXPECT_EQ(ImageDestRect({100, 50, 118, 63}, item), (UIRect{105, 55, 118, 63}));
  ImageItem whole;
  EXPECT_EQ(ImageDestRect({1, 2, 3, 4}, whole), (UIRect{1, 2, 3, 4}));
  // An unset source means the whole image.
  EXPECT_EQ(ImageSourceRect(whole, 259, 32), (UIRect{0, 0, 259, 32}));
  whole.source = {32, 0, 96, 40};
  // The source is cut to the 64x32 image: right 96 becomes 64 and bottom 40 becomes 32.
  EXPECT_EQ(ImageSourceRect(whole, 64, 32), (UIRect{32, 0, 64, 32}));
  whole.source = {70, 0, 96, 40};
  // Left 70 lies beyond the width of 64, so nothing is left to draw.
  EXPECT_TRUE(ImageSourceRect(whole, 64, 32).IsEmpty());
}

TEST(NineGridTest, CornerStripsStayAndTheMiddleStretches) {
  // top_right_bg.png (259x32) with corner '10,32,10,0' into 230x32.
  auto cells = NineGrid({0, 0, 230, 32}, {0, 0, 259, 32}, {10, 32, 10, 0}, false, false, false);
  // The corner is left, top, right, bottom. A top strip of 32 uses up the full height, so the
  // middle and bottom rows are empty and left out. The middle cell maps source 10 to 249 (259 -
  // 10) onto 10 to 220 (230 - 10).
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].dest, (UIRect{0, 0, 10, 32}));
  EXPECT_EQ(cells[0].source, (UIRect{0, 0, 10, 32}));
  EXPECT_EQ(cells[1].dest, (UIRect{10, 0, 220, 32}));
  EXPECT_EQ(cells[1].source, (UIRect{10, 0, 249, 32}));
  EXPECT_EQ(cells[2].dest, (UIRect{220, 0, 230, 32}));
  EXPECT_EQ(cells[2].source, (UIRect{249, 0, 259, 32}));
}

TEST(NineGridTest, FullGridHoleAndTiling) {
  auto all = NineGrid({0, 0, 100, 60}, {0, 0, 16, 16}, {4, 2, 4, 6}, false, true, true);
  ASSERT_EQ(all.size(), 9u);
  // Cells run row by row, so 4 is the centre, 3 the left edge and 8 the bottom right corner. The
  // centre ends at 100 - 4 = 96 and 60 - 6 = 54.
  EXPECT_EQ(all[4].dest, (UIRect{4, 2, 96, 54}));
  EXPECT_EQ(all[4].source, (UIRect{4, 2, 12, 10}));
  EXPECT_TRUE(all[4].tile_x && all[4].tile_y);
  // The left edge keeps its width, so it has nothing to tile along x even with tiling on.
  EXPECT_FALSE(all[3].tile_x);
  EXPECT_EQ(all[8].dest, (UIRect{96, 54, 100, 60}));
  auto hole = NineGrid({0, 0, 100, 60}, {0, 0, 16, 16}, {4, 2, 4, 6}, true, false, false);
  ASSERT_EQ(hole.size(), 8u);
  // A hole omits just the centre cell; the eight around it remain.
  for (const auto& c : hole) EXPECT_NE(c.dest, (UIRect{4, 2, 96, 54}));
  auto plain = NineGrid({0, 0, 50, 50}, {0, 0, 10, 10}, {}, false, false, false);
  // Without corners the eight outer cells have no area and are dropped, leaving the centre to
  // cover everything.
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].dest, (UIRect{0, 0, 50, 50}));
}

}  // namespace
}  // namespace SkinUI
