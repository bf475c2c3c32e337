// The packaged game skin drawn by the framework itself at its window size:
// the login frame and the play page of "main.xml" and the message box, read
// from the skin archive as the client reads it. The pictures are saved as
// PNG files under the build tree (renderings/) for anyone to look at; the
// checks below hold what a player must see.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "skinui/skin_builder.h"
#include "skinui/ui_container.h"
#include "skinui/ui_label.h"
#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"
#include "tests/skinui/png_writer.h"
#include "tests/support/test_support.h"
#include "tests/utils/fixture_path.h"

namespace SkinUI {
namespace {

uint32_t Alpha(uint32_t p) { return p >> 24; }

class SkinRendering {
 public:
  SkinRendering(const wchar_t* skin, int width, int height) : width_(width), height_(height) {
    // A hidden window, so that the skin's Window attributes apply as they do
    // in the client (the transparent background above all).
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                nullptr, nullptr);
    manager_.Init(window_);
    CSkinBuilder builder;
    root_ = builder.Create(skin, nullptr, nullptr, &manager_);
    error_ = builder.GetErrorMessage();
    if (root_) manager_.AttachDialog(root_);
    surface_.Reset(CUIRender::CreateSurface(width, height, &bits_));
  }
  ~SkinRendering() {
    manager_.AttachDialog(nullptr);
    ::DestroyWindow(window_);
  }
  bool ok() const { return root_ != nullptr; }
  const std::wstring& error() const { return error_; }
  CUIManager& manager() { return manager_; }

  // Lays out and paints the whole tree over a cleared surface.
  void Paint() {
    std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, 0u);
    RECT client = {0, 0, width_, height_};
    manager_.LayoutRoot(client, true);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, surface_.Get());
    root_->DoPaint(dc, client);
    ::GdiFlush();
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
  }
  uint32_t At(int x, int y) const { return bits_[static_cast<size_t>(y) * width_ + x]; }
  bool Save(const std::string& name) const {
    std::string dir = std::string(NQ_RENDERINGS_DIR);
    ::CreateDirectoryW(test_fixtures::WindowsPath(dir).c_str(), nullptr);
    auto rgba = skin_test::UnpremultiplyBgra(bits_, static_cast<size_t>(width_) * height_);
    return test_support::WriteFileBytes(test_fixtures::WindowsPath(dir + "/" + name),
                                        skin_test::EncodePng(width_, height_, rgba));
  }

 private:
  int width_, height_;
  HWND window_ = nullptr;
  CUIManager manager_;
  CControlUI* root_ = nullptr;
  std::wstring error_;
  base::ScopedGdiObject surface_;
  uint32_t* bits_ = nullptr;
};

class SkinRenderingTest : public testing::Test {
 protected:
  void SetUp() override {
    CUIManager::ResetResources();
    CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
    CUIManager::SetSkinArchive(L"ui.ui", true);
  }
  void TearDown() override { CUIManager::ResetResources(); }
};

TEST_F(SkinRenderingTest, LoginFrameIsAFramedPictureWithASeeThroughSurround) {
  SkinRendering r(L"main.xml", 1400, 800);
  ASSERT_TRUE(r.ok()) << r.error().c_str();
  EXPECT_TRUE(r.manager().IsBackgroundTransparent());
  r.Paint();
  ASSERT_TRUE(r.Save("login.png"));
  // The window's corners are outside the frame shape.
  for (POINT p : {POINT{0, 0}, POINT{1399, 0}, POINT{0, 799}, POINT{1399, 799}}) {
    EXPECT_EQ(Alpha(r.At(p.x, p.y)), 0u) << p.x << "," << p.y;
  }
  // The decorated border around the page hole is opaque.
  for (POINT p : {POINT{290, 400}, POINT{1146, 400}, POINT{700, 155}, POINT{700, 643}}) {
    EXPECT_EQ(Alpha(r.At(p.x, p.y)), 255u) << p.x << "," << p.y;
  }
  // Both buttons are drawn where the layout put them.
  EXPECT_GT(Alpha(r.At(1196, 189)), 0u);
  EXPECT_GT(Alpha(r.At(1162, 167)), 0u);
}

TEST_F(SkinRenderingTest, PlayPageHasItsTitleBarOverABlackPage) {
  SkinRendering r(L"main.xml", 1400, 800);
  ASSERT_TRUE(r.ok()) << r.error().c_str();
  CUIManager& m = r.manager();
  // What the main window does when it switches to the play page.
  m.FindControl(L"main_wnd")->SetVisible(false);
  m.FindControl(L"play_wnd")->SetVisible(true);
  m.FindControl(L"out_window")->SetBkColor(0xFF000000);
  r.Paint();
  ASSERT_TRUE(r.Save("play.png"));
  // Opaque everywhere: the bar, the page area and the 2-pixel border.
  for (POINT p : {POINT{0, 0}, POINT{700, 16}, POINT{1390, 16}, POINT{700, 400}, POINT{1399, 799}}) {
    EXPECT_EQ(Alpha(r.At(p.x, p.y)), 255u) << p.x << "," << p.y;
  }
  EXPECT_EQ(r.At(700, 400) & 0xFFFFFF, 0u);  // the page area waits for the web window
  // The bar is not black, and the function buttons differ from the bar.
  EXPECT_NE(r.At(700, 16) & 0xFFFFFF, 0u);
  RECT charge = m.FindControl(L"charge")->GetPos();
  EXPECT_NE(r.At(charge.left + 3, charge.top + 3), r.At(charge.left - 3, charge.top + 3));
}

TEST_F(SkinRenderingTest, MessageBoxShowsItsTitleTwoLinesAndTwoButtons) {
  SkinRendering r(L"MessageBox.xml", 340, 169);
  ASSERT_TRUE(r.ok()) << r.error().c_str();
  CUIManager& m = r.manager();
  m.FindControl(L"title")->SetText(L"提示");
  m.FindControl(L"content")->SetText(L"确定要退出当前正在玩的游戏吗？{n}退出后可从桌面图标再次进入。");
  m.FindControl(L"left_btn")->SetText(L"确认");
  m.FindControl(L"right_btn")->SetText(L"取消");
  r.Paint();
  ASSERT_TRUE(r.Save("messagebox.png"));
  EXPECT_EQ(Alpha(r.At(170, 100)), 255u);
  RECT left = m.FindControl(L"left_btn")->GetPos();
  RECT right = m.FindControl(L"right_btn")->GetPos();
  EXPECT_EQ(left.left, 73);
  EXPECT_EQ(right.left - left.right, 26);
}

}  // namespace
}  // namespace SkinUI
