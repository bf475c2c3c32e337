// A bounded worker pool: a fixed set of threads taking tasks from one queue.
// enqueue blocks while the queue is full and drops nothing; try_enqueue
// refuses instead, for callers that must never wait (the UI thread).
// Destruction runs every task still queued before it returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace base {

class ThreadPool {
 public:
  // Waiting tasks allowed before enqueue blocks: keeps a flood of calls from
  // exhausting memory.
  static constexpr size_t kMaxQueue = 100000;

  // One worker per hardware thread the system reports, at least 2.
  ThreadPool();
  // The same with |hardware_threads| taken as the reported count.
  explicit ThreadPool(unsigned hardware_threads);
  // Runs every queued task, then lets the workers leave, last started first.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  static unsigned WorkerCountFor(unsigned hardware_threads) { return hardware_threads < 2 ? 2 : hardware_threads; }

  // Queues |task|; its result (or the exception it throws) arrives through the
  // future. Blocks while kMaxQueue tasks wait. Throws std::runtime_error
  // ("enqueue on stopped ThreadPool") once destruction has begun. Safe from any
  // thread, including the pool's own workers (which then may block on a full
  // queue like any producer).
  template <class F>
  std::future<std::invoke_result_t<std::decay_t<F>>> enqueue(F&& task);
  // The same without waiting: empty, and |task| dropped, while kMaxQueue
  // tasks wait. Throws like enqueue once destruction has begun.
  template <class F>
  std::optional<std::future<std::invoke_result_t<std::decay_t<F>>>> try_enqueue(F&& task);

  // Workers currently in the pool.
  size_t size() const;

 private:
  // One queued task. Its node, and the future's shared state and result,
  // live in one heap block (see TaskBlock), so a task costs one allocation.
  class TaskBase {
   public:
    virtual void Run() = 0;
    // Destroys the task and gives back its share of the block.
    virtual void Destroy() = 0;

   protected:
    ~TaskBase() = default;
  };
  struct TaskDeleter {
    void operator()(TaskBase* task) const { task->Destroy(); }
  };
  using TaskPtr = std::unique_ptr<TaskBase, TaskDeleter>;

  // A heap block holding a task node first and, in the room after it, what
  // the task's std::promise allocates (its shared state and result). The
  // block is freed when the node and everything carved from it are gone;
  // the state may outlive the node for as long as its future is kept.
  // Aligned like anything operator new returns, so the node right after the
  // header is too.
  class alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) TaskBlock {
   public:
    // |room| bytes after a node of |node_size|; the node's owner holds the
    // first reference.
    static TaskBlock* Create(size_t node_size, size_t room);
    void* node() { return data(); }
    // Aligned bytes from the room with a reference of their own; null when
    // the room is used up.
    void* Take(size_t size, size_t align);
    bool Owns(const void* p) const;
    void Release();

   private:
    unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(this + 1); }

    std::atomic<int> users_{1};
    size_t used_ = 0;  // taken only while the task is made, on one thread
    size_t capacity_ = 0;
  };

  // Serves allocations from a task's block, and from the heap once it is full.
  template <class T>
  struct BlockAllocator {
    using value_type = T;
    explicit BlockAllocator(TaskBlock* b) : block(b) {}
    template <class U>
    BlockAllocator(const BlockAllocator<U>& other) : block(other.block) {}
    T* allocate(size_t n) {
      if (void* p = block->Take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) {
      if (block->Owns(p)) {
        block->Release();
      } else {
        ::operator delete(p);
      }
    }
    template <class U>
    bool operator==(const BlockAllocator<U>& other) const { return block == other.block; }
    template <class U>
    bool operator!=(const BlockAllocator<U>& other) const { return block != other.block; }
    TaskBlock* block;
  };

  template <class F, class Result>
  class Task final : public TaskBase {
   public:
    Task(TaskBlock* block, F&& fn)
        : block_(block), fn_(std::move(fn)), promise_(std::allocator_arg, BlockAllocator<char>(block)) {}
    std::future<Result> GetFuture() { return promise_.get_future(); }
    void Run() override {
      try {
        if constexpr (std::is_void_v<Result>) {
          fn_();
          promise_.set_value();
        } else {
          promise_.set_value(fn_());
        }
      } catch (...) {
        promise_.set_exception(std::current_exception());
      }
    }
    void Destroy() override {
      TaskBlock* block = block_;
      this->~Task();
      block->Release();
    }

   private:
    ~Task() = default;
    TaskBlock* block_;
    F fn_;
    std::promise<Result> promise_;
  };

  // Room for a promise's shared state and result: measured at about 100
  // bytes plus the result with this library; a task whose state does not
  // fit still works, through the heap.
  static constexpr size_t kStateRoom = 160;

  // Shared with the workers, which may still be unlocking it after the pool
  // has seen the last of them leave.
  struct State {
    std::vector<std::thread> workers;
    unsigned target_count = 0;
    std::deque<TaskPtr> tasks;
    size_t max_queue = kMaxQueue;
    bool stop = false;
    mutable std::mutex lock;
    std::condition_variable not_full;
    std::condition_variable work;
  };

  static void WorkerLoop(std::shared_ptr<State> state, unsigned index);
  // False (task not queued) when the queue is full and |wait| is false.
  bool Push(TaskPtr task, bool wait);
  template <class F>
  std::optional<std::future<std::invoke_result_t<std::decay_t<F>>>> Queue(F&& task, bool wait);

  std::shared_ptr<State> state_;
};

template <class F>
std::future<std::invoke_result_t<std::decay_t<F>>> ThreadPool::enqueue(F&& task) {
  return *Queue(std::forward<F>(task), true);
}

template <class F>
std::optional<std::future<std::invoke_result_t<std::decay_t<F>>>> ThreadPool::try_enqueue(F&& task) {
  return Queue(std::forward<F>(task), false);
}

template <class F>
std::optional<std::future<std::invoke_result_t<std::decay_t<F>>>> ThreadPool::Queue(F&& task, bool wait) {
  using Result = std::invoke_result_t<std::decay_t<F>>;
  using Node = Task<std::decay_t<F>, Result>;
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned task");
  using Stored = std::conditional_t<std::is_void_v<Result>, char, Result>;
  TaskBlock* block = TaskBlock::Create(sizeof(Node), kStateRoom + sizeof(Stored));
  Node* node;
  try {
    node = new (block->node()) Node(block, std::decay_t<F>(std::forward<F>(task)));
  } catch (...) {
    block->Release();
    throw;
  }
  TaskPtr queued(node);
  std::future<Result> future = node->GetFuture();
  if (!Push(std::move(queued), wait)) return std::nullopt;
  return future;
}

}  // namespace base
