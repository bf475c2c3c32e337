// Logging cost, each figure min / median / max over kRuns runs and printed
// beside its baseline from the same run:
//   switch off (the common case in the field): ns per LOG statement, beside
//   the bare test of an atomic threshold and the call through the logger's
//   virtual IsEnabled;
//   switch on: us per record, beside the floor of the design's flush for the
//   same bytes: one try-acquire of the file's named mutex, one append, one
//   release. The two alternate in blocks, so that load changes hit both,
//   and their ratio is taken per run.
// Goals: a disabled statement <= 5 ns; a record <= 1.2 x the floor.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/string_util.h"

namespace {

constexpr int kRuns = 11;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class Work>
double Time(Work work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

struct Figure {
  double min, median, max;
};

Figure Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

void Print(const char* name, const Figure& f, const char* unit) {
  std::printf("%-40s %9.2f / %9.2f / %9.2f %s\n", name, f.min, f.median, f.max, unit);
}

// Keeps the compiler from dropping a loop whose result is unused.
std::atomic<int> g_sink{0};

}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"nq_log_bench";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring path = dir + L"\\bench.log";
  ::DeleteFileW(path.c_str());
  ::DeleteFileW((path + L".on").c_str());
  LogUtils::Logger* logger = LogUtils::GetInstance();
  const std::wstring url = L"http://127.0.0.1:28710/login.html?channel=Ferrant";

  // Off: no switch file.
  logger->Init(path, L"", 0, 0, 104857600);
  constexpr int kOff = 20000000;
  std::atomic<int> threshold{LogUtils::Off};
  std::vector<double> off, bare, virtual_call;
  for (int run = 0; run < kRuns; ++run) {
    off.push_back(Time([&] {
      for (int i = 0; i < kOff; ++i) LOG(Info) << L"MainControl::OnBaseWebEvent arg  " << url << i;
    }) * 1e9 / kOff);
    bare.push_back(Time([&] {
      int n = 0;
      for (int i = 0; i < kOff; ++i) n += LogUtils::Info >= threshold.load(std::memory_order_relaxed);
      g_sink += n;
    }) * 1e9 / kOff);
    virtual_call.push_back(Time([&] {
      int n = 0;
      for (int i = 0; i < kOff; ++i) n += LogUtils::GetInstance()->IsEnabled(LogUtils::Info);
      g_sink += n;
    }) * 1e9 / kOff);
  }

  // On: the switch file exists when Init runs. The floor writes the same
  // bytes to the same file under the same mutex.
  ::CloseHandle(::CreateFileW((path + L".on").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  logger->Init(path, L"", 0, 0, 104857600);
  LOG(Info) << L"first record opens the file";
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, LogUtils::MutexNameFromPath(path).c_str());
  int fd = -1;
  _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_CREAT, _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  if (!mutex || fd == -1) {
    std::printf("cannot open %ls or its mutex\n", path.c_str());
    return 1;
  }
  const std::string sample = base::WideToAnsi(
      L"01-01 00:00:00.000 [ 1234][ 5678][I][  99][log_bench] MainControl::OnBaseWebEvent arg  " + url +
      L"123456\r\n");
  // Each run alternates blocks of records and of floor operations, so that
  // both see the same load; the ratio is taken per run.
  constexpr int kBlock = 100, kBlocks = 10;
  std::vector<double> record, floor, ratio;
  for (int run = 0; run < kRuns; ++run) {
    double record_s = 0, floor_s = 0;
    for (int block = 0; block < kBlocks; ++block) {
      record_s += Time([&] {
        for (int i = 0; i < kBlock; ++i) LOG(Info) << L"MainControl::OnBaseWebEvent arg  " << url << i;
      });
      floor_s += Time([&] {
        for (int i = 0; i < kBlock; ++i) {
          if (::WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) continue;
          _write(fd, sample.data(), static_cast<unsigned>(sample.size()));
          ::ReleaseMutex(mutex);
        }
      });
    }
    record.push_back(record_s * 1e6 / (kBlock * kBlocks));
    floor.push_back(floor_s * 1e6 / (kBlock * kBlocks));
    ratio.push_back(record_s / floor_s);
  }
  _close(fd);
  ::CloseHandle(mutex);

  std::printf("%-40s %9s / %9s / %9s      (%d runs)\n", "", "min", "median", "max", kRuns);
  Print("switch off: LOG statement", Summarise(off), "ns");
  Print("  baseline: bare atomic threshold test", Summarise(bare), "ns");
  Print("  baseline: GetInstance()->IsEnabled", Summarise(virtual_call), "ns");
  Print("switch on: LOG record", Summarise(record), "us");
  Print("  floor: try-acquire, append, release", Summarise(floor), "us");
  Print("record / floor, per run", Summarise(ratio), "(goal <= 1.20)");
  std::printf("off statement goal: <= 5 ns\n");
  ::DeleteFileW(path.c_str());
  ::DeleteFileW((path + L".on").c_str());
  return g_sink < 0;
}
