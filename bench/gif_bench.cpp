// How closely the GIF animator keeps its frames' delays: six frames of
// 100 ms, played for a number of passes (default 5), beside a baseline
// measured in the same run: a bare thread keeping the same schedule (wait
// the delay, then the animator's 10 ms pause) without decoding or drawing.
// Prints the median and the longest frame, the first frame (two delays) and
// the median pass for both.
// Usage: gif_bench.exe [passes]
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "skinui/ui_gif.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 6;
constexpr DWORD kDelayMs = 100;
constexpr DWORD kPauseMs = 10;

// When each frame was shown and each pass ended.
struct Timeline {
  std::vector<Clock::time_point> frames;
  std::vector<Clock::time_point> passes;
};

class TimingHost : public SkinUI::IGifHost {
 public:
  void RequestRepaint() override {
    std::lock_guard<std::mutex> lock(mutex_);
    timeline_.frames.push_back(Clock::now());
  }
  void QueueNotify(const wchar_t*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timeline_.passes.push_back(Clock::now());
  }
  size_t Passes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_.passes.size();
  }
  Timeline Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_;
  }

 private:
  std::mutex mutex_;
  Timeline timeline_;
};

// The animator's schedule alone: the first frame shown for two delays, then
// one frame per delay, each followed by the pause.
Timeline Baseline(int passes) {
  Timeline t;
  // Never set: the animator waits on its stop event the same way.
  const base::ScopedKernelHandle never(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  t.frames.push_back(Clock::now());
  for (int pass = 0; pass < passes; ++pass) {
    for (int frame = 0; frame < kFrames; ++frame) {
      ::WaitForSingleObject(never.Get(), kDelayMs);
      if (frame == kFrames - 1) t.passes.push_back(Clock::now());
      ::Sleep(kPauseMs);
      t.frames.push_back(Clock::now());
    }
  }
  return t;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* name, const Timeline& t) {
  std::vector<double> gaps, passes;
  for (size_t i = 2; i + 1 < t.frames.size(); ++i) gaps.push_back(Ms(t.frames[i + 1] - t.frames[i]));
  for (size_t i = 1; i < t.passes.size(); ++i) passes.push_back(Ms(t.passes[i] - t.passes[i - 1]));
  const double first = t.frames.size() > 2 ? Ms(t.frames[2] - t.frames[0]) : 0;
  std::printf("%-10s frame median %6.1f ms, longest %6.1f ms; first frame %6.1f ms; pass median %6.1f ms\n",
              name, Median(gaps), gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()), first,
              Median(passes));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int passes = argc > 1 ? std::max(2, _wtoi(argv[1])) : 5;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);

  std::wstring path = base::Utf8ToWide(NQ_GIF_FIXTURES "/six.gif");
  std::replace(path.begin(), path.end(), L'/', L'\\');
  path = L"Z:" + path;

  int rc = 0;
  {
    TimingHost host;
    SkinUI::CGifControl gif(&host);
    if (!gif.Load(path) || !gif.Play()) {
      std::fprintf(stderr, "gif_bench: cannot play %ls\n", path.c_str());
      rc = 1;
    } else {
      const auto deadline = Clock::now() + std::chrono::seconds(30 + passes);
      while (host.Passes() < static_cast<size_t>(passes) && Clock::now() < deadline) ::Sleep(5);
      gif.StopPlay();
      if (host.Passes() < static_cast<size_t>(passes)) {
        std::fprintf(stderr, "gif_bench: only %u passes\n", static_cast<unsigned>(host.Passes()));
        rc = 1;
      }
      std::printf("six frames of %lu ms, %d passes\n", kDelayMs, passes);
      Print("animator", host.Take());
      Print("baseline", Baseline(passes));
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return rc;
}
