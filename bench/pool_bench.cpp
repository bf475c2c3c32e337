// ThreadPool throughput for tiny tasks: two producers enqueue at once, as page
// commands arrive, and drop their futures as the client does, keeping only
// every kCheckEvery-th to check; the run ends when the last task has run. The
// same work through std::async (a thread per task) is the baseline, measured
// in the same run. Figures are min / median / max over kRuns runs; the goal is
// a median of at least 0.5 M tasks/s. Heap allocations per task are counted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "base/thread_pool.h"

namespace {

std::atomic<long long> g_allocations{0};

constexpr int kProducers = 2;
constexpr int kRuns = 10;
constexpr int kCheckEvery = 1000;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs |per_producer| tiny tasks from each producer through |submit| and
// returns the seconds until every task has run.
template <class Submit>
double Measure(int per_producer, Submit submit) {
  const long total = static_cast<long>(per_producer) * kProducers;
  std::atomic<long> remaining{total};
  std::promise<void> all_ran;
  std::future<void> done = all_ran.get_future();
  auto task = [&remaining, &all_ran] {
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) all_ran.set_value();
  };
  std::vector<std::vector<std::future<void>>> checked(kProducers);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < per_producer; ++i) {
        std::future<void> future = submit(task);
        if (i % kCheckEvery == 0) checked[p].push_back(std::move(future));
      }
    });
  }
  for (auto& producer : producers) producer.join();
  done.wait();
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  for (auto& list : checked) {
    for (auto& future : list) future.get();
  }
  return seconds;
}

struct Figure {
  double min, median, max;  // tasks per second
};

Figure Summarise(std::vector<double> rates) {
  std::sort(rates.begin(), rates.end());
  return {rates.front(), rates[rates.size() / 2], rates.back()};
}

void Print(const char* name, const Figure& f) {
  std::printf("%-28s %10.0f / %10.0f / %10.0f tasks/s\n", name, f.min, f.median, f.max);
}

}  // namespace

// Counts every allocation of this program, the pool's included. The
// replacement pair allocates with malloc and frees with free; GCC cannot
// tell a replaced operator new from its own and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int wmain() {
  constexpr int kPoolTasks = 100000;
  // A thread per task costs far more, so fewer tasks keep the run short.
  constexpr int kAsyncTasks = 500;
  std::vector<double> pool_rates, async_rates;
  unsigned workers = 0;
  double allocations_per_task = 0;
  for (int run = 0; run < kRuns; ++run) {
    {
      base::ThreadPool pool;
      workers = static_cast<unsigned>(pool.size());
      const long long allocations = g_allocations;
      const double seconds = Measure(kPoolTasks, [&pool](auto task) { return pool.enqueue(task); });
      allocations_per_task = static_cast<double>(g_allocations - allocations) / (kPoolTasks * kProducers);
      pool_rates.push_back(kPoolTasks * kProducers / seconds);
    }
    const double seconds =
        Measure(kAsyncTasks, [](auto task) { return std::async(std::launch::async, task); });
    async_rates.push_back(kAsyncTasks * kProducers / seconds);
  }

  std::printf("tiny tasks from %d producers, hardware threads %u, %d runs\n", kProducers,
              std::thread::hardware_concurrency(), kRuns);
  std::printf("%-28s %10s / %10s / %10s\n", "", "min", "median", "max");
  char pool_name[64];
  std::snprintf(pool_name, sizeof(pool_name), "ThreadPool (%u workers)", workers);
  const Figure pool = Summarise(pool_rates);
  const Figure async = Summarise(async_rates);
  Print(pool_name, pool);
  Print("std::async (baseline)", async);
  std::printf("median ratio to baseline: %.1fx; goal: median >= 500000 tasks/s\n", pool.median / async.median);
  std::printf("heap allocations per pool task: %.2f (the producers' own included)\n", allocations_per_task);
  return 0;
}
