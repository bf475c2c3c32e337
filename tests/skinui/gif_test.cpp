// The GIF animator with a recording host: frame delays, the order of frames
// over a few passes and that none is cut short, "lpcomplete" per pass, stopping, and the
// control's lookup of its file.
#include <gtest/gtest.h>
#include <windows.h>
#include <gdiplus.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "skinui/ui_gif.h"
#include "skinui/ui_manager.h"
#include "tests/utils/fixture_path.h"

namespace SkinUI {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring GifPath(const char* name) {
  return test_fixtures::WindowsPath(std::string(NQ_GIF_FIXTURES) + "/" + name);
}

int ThreadCount() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {sizeof(entry)};
  int count = 0;
  for (BOOL ok = ::Thread32First(snapshot, &entry); ok; ok = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

// Records what the animation thread asks for, with the frame it just drew.
class RecordingHost : public IGifHost {
 public:
  struct Event {
    Clock::time_point at;
    bool repaint;
    uint32_t pixel;
  };
  CGifControl* gif = nullptr;

  void RequestRepaint() override {
    uint32_t pixel = gif ? gif->SurfacePixel(10, 10) : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Clock::now(), true, pixel});
  }
  void QueueNotify(const wchar_t* type) override {
    EXPECT_STREQ(type, L"lpcomplete");
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Clock::now(), false, 0});
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int Passes() {
    auto e = Events();
    return static_cast<int>(std::count_if(e.begin(), e.end(), [](const Event& x) { return !x.repaint; }));
  }
  // Waits (generously: CI may be busy) until |passes| passes are reported.
  bool WaitForPasses(int passes) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Passes() < passes) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

class GifTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }
  static ULONG_PTR token_;
};
ULONG_PTR GifTest::token_ = 0;

// Straight colours of the six frames as the surface holds them (opaque).
const uint32_t kFrames[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

int FrameOf(uint32_t pixel) {
  for (int i = 0; i < 6; ++i) {
    if (pixel == kFrames[i]) return i;
  }
  return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_F(GifTest, ReadsFramesAndDelays) {
  RecordingHost host;
  CGifControl gif(&host);
  ASSERT_TRUE(gif.Load(GifPath("six.gif")));
  EXPECT_EQ(gif.GetFrameCount(), 6u);
  EXPECT_EQ(gif.GetWidth(), 20);
  for (UINT i = 0; i < 6; ++i) EXPECT_EQ(gif.GetFrameDelay(i), 100u);
  ASSERT_TRUE(gif.Load(GifPath("nodelay.gif")));
  EXPECT_EQ(gif.GetFrameDelay(0), CGifControl::kMinDelayMs);
  EXPECT_FALSE(gif.Load(GifPath("missing.gif")));
  EXPECT_FALSE(gif.IsLoaded());
  const uint8_t junk[] = "GIF89a but not really";
  EXPECT_FALSE(gif.LoadFromMemory(junk, sizeof(junk)));
  EXPECT_FALSE(gif.Play());
}

TEST_F(GifTest, SixFramesCycleAtTheirDelayAndReportEachPass) {
  RecordingHost host;
  CGifControl gif(&host);
  host.gif = &gif;
  ASSERT_TRUE(gif.Load(GifPath("six.gif")));
  int threads_before = ThreadCount();
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(gif.Play());
  EXPECT_TRUE(gif.IsPlaying());
  ASSERT_TRUE(host.WaitForPasses(3));
  gif.StopPlay();
  EXPECT_FALSE(gif.IsPlaying());
  EXPECT_FALSE(gif.IsLoaded());
  EXPECT_EQ(ThreadCount(), threads_before);

  std::vector<RecordingHost::Event> repaints, passes;
  for (const auto& e : host.Events()) (e.repaint ? repaints : passes).push_back(e);
  ASSERT_GE(repaints.size(), 18u);
  // Frame order: the first frame twice, then one frame per repaint, the
  // last frame of a pass opening the next one.
  const int kOrder[] = {0, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(FrameOf(repaints[i].pixel), kOrder[i]) << "repaint " << i;
  // The delays are kept: repaint n comes n delays after the start at the
  // earliest, and pass n after 6 * n. Counted from the start, because a
  // busy machine can only make a report late, never early (how long frames
  // really take is bench/gif_bench's figure, not this test's).
  for (size_t i = 1; i < repaints.size(); ++i) {
    EXPECT_GE(Ms(repaints[i].at - start), 95.0 * i) << "repaint " << i;
  }
  for (size_t i = 0; i < passes.size(); ++i) {
    EXPECT_GE(Ms(passes[i].at - start), 6 * 95.0 * (i + 1)) << "pass " << i;
  }
}

TEST_F(GifTest, WithoutLoopOnePassThenTheSurfaceClears) {
  RecordingHost host;
  CGifControl gif(&host);
  host.gif = &gif;
  ASSERT_TRUE(gif.Load(GifPath("six.gif")));
  gif.SetLoop(false);
  gif.SetDisappear(true);
  ASSERT_TRUE(gif.Play());
  ASSERT_TRUE(host.WaitForPasses(1));
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (gif.IsPlaying() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(gif.IsPlaying());
  EXPECT_EQ(host.Passes(), 1);
  EXPECT_EQ(gif.SurfacePixel(10, 10), 0u);
  auto events = host.Events();
  EXPECT_TRUE(events.back().repaint);  // the cleared surface is shown
  gif.StopPlay();
}

TEST_F(GifTest, ASingleFrameIsDrawnOnceOverWhite) {
  RecordingHost host;
  CGifControl gif(&host);
  host.gif = &gif;
  ASSERT_TRUE(gif.Load(GifPath("single.gif")));
  int threads_before = ThreadCount();
  ASSERT_TRUE(gif.Play());
  EXPECT_FALSE(gif.IsPlaying());
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_EQ(host.Passes(), 1);
  EXPECT_EQ(gif.SurfacePixel(2, 2), 0xFFFF0000u);
}

TEST_F(GifTest, ControlPlaysThroughTheLookupAndQueuesNotifications) {
  CUIManager::ResetResources();
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_GIF_FIXTURES));
  CUIManager manager;
  auto* gif = new CGifUI();
  gif->SetAttribute(L"filename", L"six.gif");
  gif->SetAttribute(L"autoplay", L"true");
  gif->SetAttribute(L"width", L"20");
  gif->SetAttribute(L"height", L"20");
  manager.AttachDialog(gif);  // initialises: autoplay starts here
  EXPECT_TRUE(gif->IsPlaying());
  EXPECT_EQ(gif->GetFileName(), L"six.gif");
  gif->StopPlay();
  EXPECT_FALSE(gif->IsPlaying());
  // PlayFile with another path (absolute: the last lookup step).
  ASSERT_TRUE(gif->PlayFile(GifPath("single.gif")));
  EXPECT_EQ(gif->GetFileName(), GifPath("single.gif"));
  class Counter : public INotifyUI {
   public:
    void Notify(TUINotify& msg) override { count += msg.type == L"lpcomplete"; }
    int count = 0;
  } counter;
  manager.AddNotifier(&counter);
  manager.DrainAsyncNotify();
  EXPECT_EQ(counter.count, 1);
  EXPECT_FALSE(gif->PlayFile(L"missing.gif"));
  CUIManager::ResetResources();
}

}  // namespace
}  // namespace SkinUI
