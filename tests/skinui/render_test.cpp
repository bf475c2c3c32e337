// Drawing into a 32-bit DIB section, checked pixel by pixel: colours,
// decoding with premultiplication and the mask, image strings with the
// nine-grid, plain and markup text, and the button's state looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skinui/ui_label.h"
#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"
#include "tests/skinui/png_writer.h"
#include "tests/support/test_support.h"

namespace SkinUI {
namespace {

// A W x H premultiplied BGRA surface with a memory DC.
class Surface {
 public:
  // CreateSurface returns the bitmap and stores the address of its pixels in bits_, so the tests
  // read and write the same memory the DC draws into. The DC's first bitmap is kept in old_
  // because the destructor has to put it back.
  Surface(int width, int height, uint32_t fill) : width_(width), height_(height) {
    bitmap_.Reset(CUIRender::CreateSurface(width, height, &bits_));
    dc_ = ::CreateCompatibleDC(nullptr);
    old_ = ::SelectObject(dc_, bitmap_.Get());
    Fill(fill);
  }
  // The bitmap must leave the DC before bitmap_ releases it, since GDI does not delete a bitmap
  // that is still selected. Members are destroyed after this body, which gives that order.
  ~Surface() {
    ::SelectObject(dc_, old_);
    ::DeleteDC(dc_);
  }
  void Fill(uint32_t value) {
    for (int i = 0; i < width_ * height_; ++i) bits_[i] = value;
  }
  HDC dc() const { return dc_; }
  // GDI may batch drawing calls, so they are flushed before the memory is read directly. Rows run
  // from the top without padding: in an 8-pixel-wide surface (3, 3) is bits_[27].
  uint32_t At(int x, int y) const {
    ::GdiFlush();
    return bits_[y * width_ + x];
  }
  // Rows holding at least one pixel that differs from |background|.
  std::vector<int> InkRows(uint32_t background) const {
    // Rows come out in ascending order and once each, because the scan leaves a row at its first
    // differing pixel. Bands relies on that order.
    std::vector<int> rows;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (At(x, y) != background) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
  // Counts columns with ink, not the span from first to last, so gaps between glyphs do not add to
  // the result.
  int InkColumns(uint32_t background) const {
    int count = 0;
    for (int x = 0; x < width_; ++x) {
      for (int y = 0; y < height_; ++y) {
        if (At(x, y) != background) {
          ++count;
          break;
        }
      }
    }
    return count;
  }

 private:
  int width_, height_;
  // Points into memory that belongs to bitmap_, so it is valid just as long as the bitmap is.
  uint32_t* bits_ = nullptr;
  base::ScopedGdiObject bitmap_;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Shift 0 is blue, 8 green, 16 red and 24 alpha; shift 16 of 0xFF204060 gives 0x20. The result is
// signed so that two channels can be subtracted.
int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// Compares channel by channel, since a difference of whole pixel values would let one channel's
// error swamp the others. Without with_alpha the top byte is ignored, for draws whose alpha is not
// under test.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, bool with_alpha = true) {
  for (int shift : {0, 8, 16, 24}) {
    if (shift == 24 && !with_alpha) continue;
    EXPECT_LE(std::abs(Channel(actual, shift) - Channel(expected, shift)), tolerance)
        << std::hex << "actual " << actual << " expected " << expected << " channel " << shift;
  }
}

// Writes a PNG made by |pixel| (straight RGBA as 0xAARRGGBB) into |dir|.
void WriteImage(const std::wstring& dir, const std::wstring& name, int width, int height,
                const std::function<uint32_t(int, int)>& pixel) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixel(x, y);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // The bytes go out in PNG's order of red, green, blue, alpha: 0x80C86432 is stored as C8 64
      // 32 80.
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = static_cast<uint8_t>(p >> 24);
    }
  }
  // A fatal assertion returns from the function it stands in, so it needs one that returns void;
  // the caller carries on.
  ASSERT_TRUE(test_support::WriteFileBytes(dir + L"\\" + name, skin_test::EncodePng(width, height, rgba)));
}

// The images are written once for the suite and shared through dir_. The resource state is reached
// through static calls on CUIManager rather than through manager_, so it is reset before and after
// each test.
class RenderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::wstring(test_support::MakeTempDir(L"skin_render"));
    // The title-bar background: columns coded in red and green.
    WriteImage(*dir_, L"top_right_bg.png", 259, 32,
               [](int x, int y) { return 0xFF000000u | (x % 256) << 16 | (x / 256 * 100 + y) << 8 | 200; });
    // A button strip whose first 18x2 block is red, the rest blue.
    WriteImage(*dir_, L"min.png", 54, 13,
               [](int x, int y) { return x < 18 && y < 2 ? 0xFFFF0000u : 0xFF0000FFu; });
    // One pixel per decoding case: opaque, half transparent, fully transparent with white left in
    // its channels, and opaque green for the mask to match.
    WriteImage(*dir_, L"pixels.png", 4, 1, [](int x, int) {
      static const uint32_t kPixels[] = {0xFFFF0000u, 0x80C86432u, 0x00FFFFFFu, 0xFF00FF00u};
      return kPixels[x];
    });
    // Every alpha, over channels that run through every value as well.
    WriteImage(*dir_, L"alphas.png", 256, 1, [](int x, int) {
      // The column number is the alpha. Column 100 has red 255, green 155 and blue 700 % 256 =
      // 188.
      const uint32_t a = static_cast<uint32_t>(x);
      return a << 24 | 0xFFu << 16 | (255 - a) << 8 | (a * 7 % 256);
    });
    WriteImage(*dir_, L"frame16.png", 16, 16, [](int, int) { return 0xFF336699u; });
    // Three blocks of 10 pixels, red, green and blue, so a sampled colour tells which slice was
    // drawn.
    WriteImage(*dir_, L"strip.png", 30, 10, [](int x, int) {
      return x < 10 ? 0xFFFF0000u : x < 20 ? 0xFF00FF00u : 0xFF0000FFu;
    });
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    CUIManager::ResetResources();
    CUIManager::SetResourceFolder(*dir_);
  }
  void TearDown() override { CUIManager::ResetResources(); }

  static std::wstring* dir_;
  CUIManager manager_;
};
std::wstring* RenderTest::dir_ = nullptr;

// The red, green and blue values differ, so swapped channels would show up in a comparison.
constexpr uint32_t kBackground = 0xFF204060;

TEST_F(RenderTest, ColoursWithAlphaZeroOpaqueAndHalf) {
  Surface s(8, 8, kBackground);
  // The right and bottom edges are exclusive: pixels 2 to 5 are painted, while (1, 1) and (6, 6)
  // lie just outside.
  RECT r = {2, 2, 6, 6};
  CUIRender::DrawColor(s.dc(), r, 0x00FFFFFF);
  EXPECT_EQ(s.At(3, 3), kBackground);
  CUIRender::DrawColor(s.dc(), r, 0xFFFF8000);
  ExpectNear(s.At(3, 3), 0xFF8000, 0, false);
  EXPECT_EQ(s.At(1, 1), kBackground);
  EXPECT_EQ(s.At(6, 6), kBackground);
  s.Fill(kBackground);
  // Red, for example, should become 32 + 223 * 128 / 255 = 143; the tolerance of 3 leaves room for
  // rounding in the blend.
  CUIRender::DrawColor(s.dc(), r, 0x80FFFFFF);
  // 128/255 of white over the background.
  ExpectNear(s.At(4, 4), 0xFF000000u | (0x20 + (0xFF - 0x20) * 128 / 255) << 16 |
                             (0x40 + (0xFF - 0x40) * 128 / 255) << 8 | (0x60 + (0xFF - 0x60) * 128 / 255),
             3);
  // Blending on a see-through surface writes the alpha channel too.
  Surface clear(4, 4, 0);
  CUIRender::DrawColor(clear.dc(), {0, 0, 4, 4}, 0xFF112233, true);
  ExpectNear(clear.At(1, 1), 0xFF112233, 1);
  // Alpha 0 has to leave the pixel drawn before as it was, alpha channel included.
  CUIRender::DrawColor(clear.dc(), {0, 0, 4, 4}, 0x00112233, true);
  ExpectNear(clear.At(1, 1), 0xFF112233, 1);
}

TEST_F(RenderTest, GradientRunsFromOneColourToTheOther) {
  Surface s(4, 100, 0);
  // The last argument makes the gradient run from top to bottom here. Its colours are greys with
  // equal channels, so checking green is enough.
  CUIRender::DrawGradient(s.dc(), {0, 0, 4, 100}, 0xFF000000, 0xFFFFFFFF, true);
  EXPECT_LT(Channel(s.At(2, 0), 8), 10);
  EXPECT_GT(Channel(s.At(2, 99), 8), 245);
  EXPECT_NEAR(Channel(s.At(2, 50), 8), 128, 8);
}

TEST_F(RenderTest, DecodingPremultipliesAndAppliesTheMask) {
  std::string png = test_support::ReadFileBytes(*dir_ + L"\\pixels.png");
  auto image = CUIRender::DecodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 1);
  EXPECT_TRUE(image->alpha);
  EXPECT_EQ(image->bits[0], 0xFFFF0000u);                                      // opaque: kept
  // The channels 200, 100 and 50 scaled by 128 / 255 and rounded down are 100, 50 and 25, which
  // gives 0x80643219.
  EXPECT_EQ(image->bits[1], 0x80000000u | (200 * 128 / 255) << 16 | (100 * 128 / 255) << 8 | (50 * 128 / 255));
  EXPECT_EQ(image->bits[2], 0u);                                               // alpha 0
  EXPECT_EQ(image->bits[3], 0xFF00FF00u);
  auto masked = CUIRender::DecodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 0xFF00FF00);
  // A pixel of the mask colour turns into 0, fully transparent, although the file has it opaque;
  // the red pixel does not match and is kept.
  EXPECT_EQ(masked->bits[3], 0u);
  EXPECT_EQ(masked->bits[0], 0xFFFF0000u);
  // Undecodable bytes give a null result; 12 is the length of the text.
  EXPECT_EQ(CUIRender::DecodeImage(reinterpret_cast<const uint8_t*>("not an image"), 12, 0), nullptr);

  // Premultiplied exactly as channel * alpha / 255 rounded down, for every
  // alpha.
  std::string alphas = test_support::ReadFileBytes(*dir_ + L"\\alphas.png");
  auto all = CUIRender::DecodeImage(reinterpret_cast<const uint8_t*>(alphas.data()), alphas.size(), 0);
  ASSERT_NE(all, nullptr);
  for (uint32_t a = 0; a < 256; ++a) {
    // Integer division rounds down. At alpha 100 green is 155 * 100 / 255 = 60 and blue 188 * 100
    // / 255 = 73; rounding to nearest would give 61 and 74 and fail.
    const uint32_t r = 255 * a / 255, g = (255 - a) * a / 255, b = (a * 7 % 256) * a / 255;
    ASSERT_EQ(all->bits[a], a << 24 | r << 16 | g << 8 | b) << "alpha " << a;
  }

  // Through the manager: cached by name, the first mask wins, a miss is
  // not remembered.
  const TUIImage* first = manager_.GetImage(L"pixels.png", nullptr, 0xFF00FF00);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bits[3], 0u);
  // The same pointer comes back without a mask argument, so this caller also gets the masked
  // pixels.
  EXPECT_EQ(manager_.GetImage(L"pixels.png"), first);
  EXPECT_EQ(manager_.GetImage(L"later.png"), nullptr);
  // The file appears between two lookups of the same name; a remembered failure would make the
  // second return null as well.
  WriteImage(*dir_, L"later.png", 1, 1, [](int, int) { return 0xFFFFFFFFu; });
  EXPECT_NE(manager_.GetImage(L"later.png"), nullptr);
}

TEST_F(RenderTest, NineGridKeepsCornerStripsAndStretchesTheMiddle) {
  Surface s(240, 42, kBackground);
  RECT item = {5, 5, 235, 37};  // the 230x32 bar
  // The corner numbers are left, top, right and bottom. The top strip of 32 is the full height of
  // the image, so the bar consists of two 10-pixel ends and a stretched middle, with no rows left
  // below them.
  ASSERT_TRUE(CUIRender::DrawImageString(s.dc(), &manager_, item, item,
                                         L"file='top_right_bg.png' corner='10,32,10,0'"));
  // Must stay the same formula as the one that wrote top_right_bg.png in SetUpTestSuite.
  auto source = [](int x, int y) { return 0xFF000000u | (x % 256) << 16 | (x / 256 * 100 + y) << 8 | 200; };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 10; ++x) {
      ASSERT_EQ(s.At(5 + x, 5 + y), source(x, y)) << x << "," << y;
      // The right end starts at 5 + 230 - 10 = 225 on the surface and at 259 - 10 = 249 in the
      // image.
      ASSERT_EQ(s.At(225 + x, 5 + y), source(249 + x, y)) << x << "," << y;
    }
  }
  // The 239 middle columns squeezed into 210, in order.
  int previous = -1;
  for (int j = 0; j < 210; ++j) {
    uint32_t p = s.At(15 + j, 20);
    // Reads the source column back from the colour. Red holds the column modulo 256, and green is
    // 100 or more from column 256 on, since a row adds 31 at most: column 258 has red 2 and green
    // 100 + y.
    int column = Channel(p, 16) + (Channel(p, 8) >= 100 ? 256 : 0);
    // The middle is 259 - 20 = 239 columns squeezed into 230 - 20 = 210. Position 105 should show
    // column 10 + 105 * 239 / 210 = 129, give or take 2.
    int expected = 10 + j * 239 / 210;
    EXPECT_NEAR(column, expected, 2) << "column " << j;
    // Allows one column of backward wobble from scaling, but no real change of order.
    EXPECT_GE(column, previous - 1);
    previous = column;
  }
  EXPECT_EQ(s.At(4, 20), kBackground);
  EXPECT_EQ(s.At(235, 20), kBackground);
  EXPECT_EQ(s.At(100, 4), kBackground);
}

TEST_F(RenderTest, SourceAndDestPaintABarInsideTheButton) {
  Surface s(30, 20, kBackground);
  RECT item = {5, 3, 23, 16};  // 18x13
  ASSERT_TRUE(CUIRender::DrawImageString(s.dc(), &manager_, item, item,
                                         L"file='min.png' source='0,0,18,2' dest='0,6,18,8'"));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      // The dest rectangle is relative to the control: 0,6,18,8 moved by (5, 3) covers x 5 to 22
      // and rows 9 and 10.
      bool bar = x >= 5 && x < 23 && (y == 9 || y == 10);
      ASSERT_EQ(s.At(x, y), bar ? 0xFFFF0000u : kBackground) << x << "," << y;
    }
  }
  // Without the space before "dest" the whole control gets the image.
  s.Fill(kBackground);
  CUIRender::DrawImageString(s.dc(), &manager_, item, item, L"file='min.png' source='0,0,18,2'dest='0,6,18,8'");
  // This and the next check take the first and last pixel of the 18x13 control, which shows that
  // the two source rows were stretched over it.
  EXPECT_EQ(s.At(5, 3), 0xFFFF0000u);
  EXPECT_EQ(s.At(22, 15), 0xFFFF0000u);
  // Only the dirty part is painted.
  s.Fill(kBackground);
  // The dirty area ends at x 12, so (6, 5) is painted, while (14, 5) stays as it was although it
  // is inside the control.
  RECT dirty = {0, 0, 12, 20};
  CUIRender::DrawImageString(s.dc(), &manager_, item, dirty, L"file='min.png' source='0,0,18,2'");
  EXPECT_EQ(s.At(6, 5), 0xFFFF0000u);
  EXPECT_EQ(s.At(14, 5), kBackground);
  EXPECT_FALSE(CUIRender::DrawImageString(s.dc(), &manager_, item, item, L"missing.png"));
}

TEST_F(RenderTest, HoleLeavesTheCentreUntouchedAndFadeBlends) {
  Surface s(100, 60, kBackground);
  RECT item = {0, 0, 100, 60};
  // The margins 4, 2, 4 and 6 leave a centre from (4, 2) to (95, 53). Those two pixels are checked
  // below along with the middle, so a hole that is one pixel too small is noticed.
  CUIRender::DrawImageString(s.dc(), &manager_, item, item, L"file='frame16.png' corner='4,2,4,6' hole='true'");
  EXPECT_EQ(s.At(50, 30), kBackground);
  EXPECT_EQ(s.At(4, 2), kBackground);
  EXPECT_EQ(s.At(95, 53), kBackground);
  // Samples two opposite corners and the four edges, including (3, 1), the last pixel of the top
  // left corner piece.
  for (POINT p : {POINT{0, 0}, POINT{3, 1}, POINT{50, 1}, POINT{2, 30}, POINT{97, 30}, POINT{50, 55}, POINT{99, 59}}) {
    EXPECT_EQ(s.At(p.x, p.y), 0xFF336699u) << p.x << "," << p.y;
  }
  s.Fill(0xFF000000);
  CUIRender::DrawImageString(s.dc(), &manager_, item, item, L"file='frame16.png' fade='128'");
  // Over black the fade leaves 128 / 255 of each channel: red 51 becomes 25.
  ExpectNear(s.At(50, 30), 0xFF000000u | (0x33 * 128 / 255) << 16 | (0x66 * 128 / 255) << 8 | (0x99 * 128 / 255), 2,
             false);
  // Tiling repeats the centre at its own size.
  Surface tiled(40, 10, kBackground);
  CUIRender::DrawImageString(tiled.dc(), &manager_, {0, 0, 40, 10}, {0, 0, 40, 10},
                             L"file='strip.png' xtiled='true'");
  EXPECT_EQ(tiled.At(5, 5), 0xFFFF0000u);
  EXPECT_EQ(tiled.At(15, 5), 0xFF00FF00u);
  // The 30-pixel strip starts again at x 30, so x 35 shows source column 5, which is red. A
  // stretched strip would be blue here.
  EXPECT_EQ(tiled.At(35, 5), 0xFFFF0000u);
}

// A label of |text| painted into a surface through the control.
struct LabelPaint {
  // The text, colour, alignment and position are set before DoPaint, since the one painting
  // happens right here. Changing the label afterwards does not alter surface unless it is painted
  // again.
  LabelPaint(CUIManager* manager, const std::wstring& text, bool html, uint32_t color, int width,
             int height, uint32_t background)
      : surface(width, height, background) {
    label.SetManager(manager, nullptr, false);
    label.SetText(text);
    label.SetShowHtml(html);
    label.SetTextColor(color);
    label.SetAttribute(L"align", L"center");
    label.SetPos({0, 0, width, height});
    label.DoPaint(surface.dc(), {0, 0, width, height});
  }
  // Detaches the label while the manager still exists; the label itself is destroyed after this
  // body.
  ~LabelPaint() { label.SetManager(nullptr, nullptr, false); }
  CLabelUI label;
  Surface surface;
};

// Groups of consecutive rows.
int Bands(const std::vector<int>& rows) {
  int bands = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A band starts at the first row and after each gap, so rows 30, 31 and 50 make two. The test
    // for i == 0 comes first because there is no earlier row to look at.
    if (i == 0 || rows[i] != rows[i - 1] + 1) ++bands;
  }
  return bands;
}

TEST_F(RenderTest, MarkupBreaksAtTheTagAndAPlainLabelDoesNot) {
  manager_.AddFont(L"Microsoft YaHei", 14, false, false, false);
  const std::wstring text = L"确定要退出当前{n}正在玩的游戏吗";
  LabelPaint html(&manager_, text, true, 0xFFFFFFFF, 340, 92, 0xFF000000);
  auto rows = html.surface.InkRows(0xFF000000);
  ASSERT_FALSE(rows.empty());
  // The blank rows between two lines of text separate the bands, so their number is the number of
  // lines.
  EXPECT_EQ(Bands(rows), 2);
  // The pair is centred vertically.
  int top = rows.front(), bottom = 91 - rows.back();
  // Both values count blank rows, above and below the ink; 91 is the index of the last row.
  EXPECT_NEAR(top, bottom, 6);
  // Both lines start at the left edge.
  int first_ink_x = 340;
  // The inner break leaves only the loop over y, so the outer condition ends the search. The start
  // value 340 is the width and stands for no ink found.
  for (int x = 0; x < 340 && first_ink_x == 340; ++x) {
    for (int y = 0; y < 92; ++y) {
      if (html.surface.At(x, y) != 0xFF000000) {
        first_ink_x = x;
        break;
      }
    }
  }
  // LabelPaint asks for centred text, yet a markup text of two lines starts at the left.
  EXPECT_LT(first_ink_x, 4);

  LabelPaint plain(&manager_, text, false, 0xFFFFFFFF, 340, 92, 0xFF000000);
  EXPECT_EQ(Bands(plain.surface.InkRows(0xFF000000)), 1);
  // The tag shows literally, so the single line is wider than either half.
  EXPECT_GT(plain.surface.InkColumns(0xFF000000), html.surface.InkColumns(0xFF000000));
  // A single markup line is centred.
  LabelPaint centred(&manager_, L"提示", true, 0xFFFFFFFF, 340, 30, 0xFF000000);
  int left = 340;
  for (int x = 0; x < 340 && left == 340; ++x) {
    for (int y = 0; y < 30; ++y) {
      if (centred.surface.At(x, y) != 0xFF000000) {
        left = x;
        break;
      }
    }
  }
  // Centred text begins short of the middle at 170; the bound leaves 30 pixels for the left half
  // of the two glyphs.
  EXPECT_GT(left, 140);
}

TEST_F(RenderTest, SixDigitWhiteIsInvisibleOnlyOnATransparentSurface) {
  manager_.SetBackgroundTransparent(false);
  LabelPaint opaque(&manager_, L"关闭 Close", false, values::ParseColor(L"#ffffff"), 120, 30, 0xFF000000);
  EXPECT_FALSE(opaque.surface.InkRows(0xFF000000).empty());

  // The same colour string that was visible above now leaves the surface untouched, while the form
  // with FF as alpha draws. With transparency on, the alpha of the text colour counts.
  manager_.SetBackgroundTransparent(true);
  LabelPaint hidden(&manager_, L"关闭 Close", false, values::ParseColor(L"#ffffff"), 120, 30, 0);
  EXPECT_TRUE(hidden.surface.InkRows(0).empty());
  LabelPaint shown(&manager_, L"关闭 Close", false, values::ParseColor(L"0xFFFFFFFF"), 120, 30, 0);
  auto rows = shown.surface.InkRows(0);
  ASSERT_FALSE(rows.empty());
  // Text pixels carry alpha on the transparent surface.
  bool opaque_ink = false;
  // Looks along the middle inked row for one strong pixel, because smoothed glyph edges may have a
  // much lower alpha.
  for (int x = 0; x < 120; ++x) opaque_ink |= Channel(shown.surface.At(x, rows[rows.size() / 2]), 24) > 200;
  EXPECT_TRUE(opaque_ink);
  manager_.SetBackgroundTransparent(false);
}

TEST_F(RenderTest, AmpersandIsNeverAnAcceleratorPrefix) {
  // As prefixed text "&" draws nothing and "&&" one ampersand.
  LabelPaint one(&manager_, L"&", false, 0xFFFFFFFF, 200, 30, 0xFF000000);
  LabelPaint two(&manager_, L"&&", false, 0xFFFFFFFF, 200, 30, 0xFF000000);
  EXPECT_GT(one.surface.InkColumns(0xFF000000), 0);
  // If one sign inks 8 columns, two have to ink more than 12. A pair collapsed into a single sign
  // would stay at 8.
  EXPECT_GT(two.surface.InkColumns(0xFF000000), one.surface.InkColumns(0xFF000000) * 3 / 2);
}

TEST_F(RenderTest, ButtonPaintsTheSliceOfItsState) {
  CButtonUI button;
  button.SetManager(&manager_, nullptr, false);
  // The three state images are slices of one strip, so the centre pixel names the state: red for
  // normal, green for hot, blue for pushed.
  button.SetAttribute(L"normalimage", L"file='strip.png' source='0,0,10,10'");
  button.SetAttribute(L"hotimage", L"file='strip.png' source='10,0,20,10'");
  button.SetAttribute(L"pushedimage", L"file='strip.png' source='20,0,30,10'");
  button.SetPos({0, 0, 10, 10});
  Surface s(10, 10, 0);
  auto paint = [&] {
    // Clearing first keeps the pixel of an earlier paint from passing for the new one.
    s.Fill(0);
    button.DoPaint(s.dc(), {0, 0, 10, 10});
    return s.At(5, 5);
  };
  EXPECT_EQ(paint(), 0xFFFF0000u);
  TUIEvent event;
  event.point = {5, 5};
  event.kind = UIEventKind::MouseEnter;
  button.DoEvent(event);
  EXPECT_EQ(paint(), 0xFF00FF00u);
  // The point is still (5, 5) from the event before, so the press lands inside the button.
  event.kind = UIEventKind::ButtonDown;
  button.DoEvent(event);
  // The button is hot and pushed at once here, and the pushed image wins.
  EXPECT_EQ(paint(), 0xFF0000FFu);
  // Dragged out while captured: no longer pushed, still hot.
  event.kind = UIEventKind::MouseMove;
  event.point = {50, 50};
  button.DoEvent(event);
  EXPECT_EQ(paint(), 0xFF00FF00u);
  button.SetManager(nullptr, nullptr, false);
}

}  // namespace
}  // namespace SkinUI

namespace SkinUI {
namespace {

// Turns each notification into a string of type and sender name, so one comparison checks content,
// number and order. The text is built during the call, so no pointer to the sender is kept.
class Recorder : public INotifyUI {
 public:
  void Notify(TUINotify& msg) override { seen.push_back(msg.type + L":" + msg.sender->GetName()); }
  std::vector<std::wstring> seen;
};

TEST(ButtonEventsTest, ClickOnlyWhenReleasedInsideAndHoverNotifications) {
  CUIManager manager;
  Recorder recorder;
  manager.AddNotifier(&recorder);
  CButtonUI button;
  button.SetName(L"close");
  button.SetManager(&manager, nullptr, false);
  button.SetPos({10, 10, 50, 50});
  TUIEvent e;
  // The event is captured by reference and reused; fields that are not set here keep their earlier
  // values.
  auto send = [&](UIEventKind kind, POINT p) {
    e.kind = kind;
    e.point = p;
    button.DoEvent(e);
  };
  send(UIEventKind::MouseEnter, {20, 20});
  send(UIEventKind::ButtonDown, {20, 20});
  send(UIEventKind::ButtonUp, {20, 20});
  // This press starts inside but is released at (90, 90), outside the 10 to 50 square. It must add
  // no click, so the next entry in the list is mouseleave.
  send(UIEventKind::ButtonDown, {20, 20});
  send(UIEventKind::MouseMove, {90, 90});
  send(UIEventKind::ButtonUp, {90, 90});
  send(UIEventKind::MouseLeave, {90, 90});
  // The Return key clicks without the mouse, after the pointer has left; this is the second click
  // in the expected list.
  e.kind = UIEventKind::KeyDown;
  e.key = VK_RETURN;
  button.DoEvent(e);
  EXPECT_EQ(recorder.seen, (std::vector<std::wstring>{L"mouseenter:close", L"click:close",
                                                       L"mouseleave:close", L"click:close"}));
  // The mask checks the three bits together: none may survive the release outside and the leave.
  EXPECT_EQ(button.GetButtonState() & (CButtonUI::kPushed | CButtonUI::kCaptured | CButtonUI::kHot), 0u);
  // Hidden or disabled buttons do not activate.
  recorder.seen.clear();
  button.SetEnabled(false);
  EXPECT_FALSE(button.Activate());
  // A full click with the mouse on the disabled button has to stay as silent as Activate.
  send(UIEventKind::ButtonDown, {20, 20});
  send(UIEventKind::ButtonUp, {20, 20});
  button.SetEnabled(true);
  button.SetVisible(false);
  EXPECT_FALSE(button.Activate());
  EXPECT_TRUE(recorder.seen.empty());
  // The button is still hidden at this point, and WantsCursor is true all the same.
  EXPECT_TRUE(button.WantsCursor());
  // Queued notifications arrive when drained; a destroyed sender's are dropped.
  auto* temporary = new CButtonUI();
  temporary->SetName(L"gone");
  temporary->SetManager(&manager, nullptr, false);
  // The last argument queues the notification instead of delivering it, which the empty list
  // confirms before the drain.
  manager.SendNotify(&button, L"lpcomplete", 0, 0, true);
  manager.SendNotify(temporary, L"lpcomplete", 0, 0, true);
  // The sender has to go while its notification is still queued. The drain must then skip that
  // entry, since Recorder would call GetName on the sender.
  delete temporary;
  EXPECT_TRUE(recorder.seen.empty());
  manager.DrainAsyncNotify();
  EXPECT_EQ(recorder.seen, std::vector<std::wstring>{L"lpcomplete:close"});
  button.SetManager(nullptr, nullptr, false);
}

}  // namespace
}  // namespace SkinUI
