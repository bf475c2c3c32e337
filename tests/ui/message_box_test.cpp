// The skinned message box on real windows: captions and button placement per
// style, the image exchange, the result table (with swapped results), the
// close button, Escape and the system close, and Tab order from "closebtn".
// The box runs its own modal loop; a thread timer of the test drives it
// with messages posted to the box once it has painted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "app/app_names.h"
#include "skinui/ui_label.h"
#include "tests/skinui/window_test_util.h"
#include "tests/support/test_support.h"
#include "tests/utils/fixture_path.h"
#include "ui/message_box.h"

// Freed memory of one watched object is filled with a window handle that
// still exists and kept from reuse: a read of the object after its deletion
// sees a live window, as it would once the block is handed out again.
namespace freed_fill {
void* watched = nullptr;
size_t watched_size = 0;
HWND fill = nullptr;
// Posted to the thread when the watched object goes.
constexpr UINT kGoneMessage = WM_APP + 23;

bool Take(void* p) {
  if (!p || p != watched) return false;
  auto* words = static_cast<HWND*>(p);
  for (size_t i = 0; i < watched_size / sizeof(HWND); ++i) words[i] = fill;
  watched = nullptr;
  ::PostThreadMessageW(::GetCurrentThreadId(), kGoneMessage, 0, 0);
  return true;
}
}  // namespace freed_fill

void operator delete(void* p) noexcept {
  if (!freed_fill::Take(p)) std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  if (!freed_fill::Take(p)) std::free(p);
}

namespace {

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::CUIManager;

void UseGameSkin() {
  AppNames::GetInstance()->Init(L"TestFamily", L"kzr");
  CUIManager::ResetResources();
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
}

// The open box (after its first paint), or null.
CMessageBox* FindBox() {
  HWND hwnd = ::FindWindowW(L"TestFamily_MESSAGEBOX", L"提示");
  if (!hwnd) return nullptr;
  auto* box = dynamic_cast<CMessageBox*>(SkinUI::CWindowWnd::FromHandle(hwnd));
  if (!box || !box->GetManager().GetFocus()) return nullptr;  // not painted yet
  return box;
}

// Runs |step| on every tick of a thread timer while the box is open; the
// step returns true when it is done with the box.
std::function<bool(CMessageBox*)> g_step;
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
  CMessageBox* box = FindBox();
  if (box && g_step && g_step(box)) {
    ::KillTimer(nullptr, id);
    g_step = nullptr;
  }
}

int RunBox(int type, int keep_looks, int swap, std::function<bool(CMessageBox*)> step) {
  auto* box = new CMessageBox(L"ui.ui");
  box->SetText(L"确定要退出当前正在玩的游戏吗？", L"提示");
  box->SetStyle(type, keep_looks, swap);
  g_step = std::move(step);
  ::SetTimer(nullptr, 0, 20, &Tick);
  return box->ShowModal(nullptr, false);
}

POINT Center(CControlUI* c) {
  RECT r = c->GetPos();
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A click with the mouse messages the system would post.
bool ClickOn(CMessageBox* box, const wchar_t* name) {
  POINT p = Center(box->GetManager().FindControl(name));
  ::PostMessageW(box->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  ::PostMessageW(box->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  ::PostMessageW(box->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  return true;
}

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { UseGameSkin(); }
  void TearDown() override { CUIManager::ResetResources(); }
};

TEST_F(MessageBoxTest, ResultsFollowTheButtonsAndTheSwapFlag) {
  struct Case {
    int swap;
    const wchar_t* button;
    int result;
  };
  const Case cases[] = {
      {0, L"left_btn", 0}, {0, L"right_btn", 1}, {0, L"closebtn", 2},
      {1, L"left_btn", 1}, {1, L"right_btn", 0}, {1, L"closebtn", 2},
  };
  for (const Case& c : cases) {
    std::wstring left_text;
    int result = RunBox(2, 1, c.swap, [&](CMessageBox* box) {
      left_text = box->GetManager().FindControl(L"left_btn")->GetText();
      return ClickOn(box, c.button);
    });
    EXPECT_EQ(result, c.result) << c.swap << " " << std::string(c.button, c.button + wcslen(c.button));
    EXPECT_EQ(left_text, L"确认");
  }
}

TEST_F(MessageBoxTest, EscapeAndTheSystemCloseReturnZero) {
  for (UINT msg : {static_cast<UINT>(WM_KEYDOWN), static_cast<UINT>(WM_SYSCOMMAND)}) {
    int result = RunBox(2, 1, 1, [msg](CMessageBox* box) {
      ::PostMessageW(box->GetHWND(), msg, msg == WM_KEYDOWN ? VK_ESCAPE : SC_CLOSE, 0);
      return true;
    });
    EXPECT_EQ(result, 0) << msg;
  }
}

// The modal loop ends with the box, and reads nothing of the deleted box:
// the message posted when it went is still waiting afterwards.
TEST_F(MessageBoxTest, ModalLoopReadsNothingOfTheDeletedBox) {
  HWND live = ::CreateWindowExW(0, L"STATIC", L"live", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(live);
  struct Case {
    const char* name;
    std::function<void(CMessageBox*)> close;
  };
  const Case cases[] = {
      {"left button", [](CMessageBox* box) { ClickOn(box, L"left_btn"); }},
      {"right button", [](CMessageBox* box) { ClickOn(box, L"right_btn"); }},
      {"close button", [](CMessageBox* box) { ClickOn(box, L"closebtn"); }},
      {"Escape", [](CMessageBox* box) { ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"WM_CLOSE", [](CMessageBox* box) { ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    auto* box = new CMessageBox(L"ui.ui");
    box->SetStyle(2, 1, 0);
    freed_fill::watched = box;
    freed_fill::watched_size = sizeof(CMessageBox);
    freed_fill::fill = live;
    g_step = [&c](CMessageBox* b) {
      c.close(b);
      // Ends a loop that went on after the box: it would wait forever.
      ::PostQuitMessage(0);
      return true;
    };
    ::SetTimer(nullptr, 0, 20, &Tick);
    box->ShowModal(nullptr, false);
    EXPECT_EQ(freed_fill::watched, nullptr) << c.name << ": the box was not deleted";
    // The queue is emptied, the quit message with it.
    bool gone_waiting = false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) gone_waiting |= msg.message == freed_fill::kGoneMessage;
    EXPECT_TRUE(gone_waiting) << c.name << ": the loop ran on after the box was deleted";
    freed_fill::watched = nullptr;
  }
  ::DestroyWindow(live);
}

TEST_F(MessageBoxTest, TabStartsAtTheCloseButtonAndEnterActivatesTheFocus) {
  std::vector<std::wstring> focus;
  int result = RunBox(2, 1, 0, [&](CMessageBox* box) {
    CControlUI* f = box->GetManager().GetFocus();
    if (!focus.empty() && focus.back() == f->GetName()) return false;  // Tab still on its way
    focus.push_back(f->GetName());
    if (focus.size() < 3) {
      ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_TAB, 0);
      return false;
    }
    ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
    return true;
  });
  ASSERT_GE(focus.size(), 3u);
  EXPECT_EQ(focus[0], L"closebtn");
  EXPECT_EQ(focus[1], L"left_btn");
  EXPECT_EQ(focus[2], L"right_btn");
  EXPECT_EQ(result, 1) << "Enter on the focused right button";
}

TEST_F(MessageBoxTest, StylesSetCaptionsPlacementAndLooks) {
  struct Case {
    int type, keep;
    const wchar_t* left;
    const wchar_t* right;  // null: single button
    int left_x;
  };
  const Case cases[] = {
      {0, 1, L"是", L"否", 73},     {1, 1, L"是", nullptr, 128},   {2, 1, L"确认", L"取消", 73},
      {3, 1, L"确认", nullptr, 128}, {4, 1, L"确认", L"关闭", 73}, {5, 1, L"取消", L"确认", 73},
      {9, 0, L"确认", L"取消", 73},  // unknown type: the defaults; looks exchanged
  };
  for (const Case& c : cases) {
    std::wstring left, right, left_image;
    bool right_visible = false;
    int left_x = -1;
    RunBox(c.type, c.keep, 0, [&](CMessageBox* box) {
      auto* l = static_cast<CButtonUI*>(box->GetManager().FindControl(L"left_btn"));
      auto* r = static_cast<CButtonUI*>(box->GetManager().FindControl(L"right_btn"));
      left = l->GetText();
      right = r->GetText();
      right_visible = r->IsVisible();
      left_x = l->GetPos().left;
      left_image = l->GetNormalImage();
      ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    });
    EXPECT_EQ(left, c.left) << c.type;
    EXPECT_EQ(right_visible, c.right != nullptr) << c.type;
    if (c.right) {
      EXPECT_EQ(right, c.right) << c.type;
    }
    EXPECT_EQ(left_x, c.left_x) << c.type;
    EXPECT_NE(left_image.find(c.keep ? L"ok.png" : L"cancel.png"), std::wstring::npos) << c.type;
  }
}

TEST_F(MessageBoxTest, BoxIsCentredOwnedAndDisablesItsOwner) {
  // Clear of the windows the other test programs show on the display.
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 1000, 450, 560, 400,
                                 nullptr, nullptr, nullptr, nullptr);
  auto* box = new CMessageBox(L"ui.ui");
  box->SetStyle(2, 1, 0);
  RECT rc = {};
  bool owner_enabled = true;
  g_step = [&](CMessageBox* b) {
    ::GetWindowRect(b->GetHWND(), &rc);
    owner_enabled = ::IsWindowEnabled(owner);
    return ClickOn(b, L"left_btn");
  };
  ::SetTimer(nullptr, 0, 20, &Tick);
  EXPECT_EQ(box->ShowModal(owner, true), 0);
  EXPECT_EQ(rc.left, 1000 + 280 - 170);
  EXPECT_EQ(rc.top, 450 + 200 - 84);
  EXPECT_EQ(rc.right - rc.left, 340);
  EXPECT_FALSE(owner_enabled);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  ::DestroyWindow(owner);
}

// A box for screenshots:
// --child=show_message_box <type> <keep looks> <ready file> <done file>.
TEST_CHILD(show_message_box) {
  UseGameSkin();
  if (args.size() < 4) return 2;
  int type = _wtoi(args[0].c_str());
  int keep = _wtoi(args[1].c_str());
  window_test::CloseWhenShot([] {
    CMessageBox* box = FindBox();
    return box ? box->GetHWND() : nullptr;
  }, args[2], args[3]);
  auto* box = new CMessageBox(L"ui.ui");
  box->SetText(L"确定要退出当前正在玩的游戏吗？{n}退出后可从桌面图标再次进入。", L"提示");
  box->SetStyle(type, keep, 0);
  return box->ShowModal(nullptr, false);
}

}  // namespace
