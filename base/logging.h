// The process-wide diagnostic log. Every copy of the client (installer,
// client, uninstaller) appends to one ANSI text file; a named mutex derived
// from the file's path keeps the processes' batches apart. Logging is off
// unless the switch file "<log path>.on" exists when Init runs.
//
// Write records with the LOG macro:  LOG(Error) << "text " << path;
// Nothing after LOG(level) is evaluated when the level is off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/lock.h"

namespace LogUtils {

enum Level : int { Debug = 0, Info = 1, Error = 2, Off = 3 };

class LogAppender;

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void SetLevel(int level) = 0;
  virtual bool IsEnabled(int level) = 0;
  virtual void Init(const std::wstring& path, const std::wstring& tag, int lock_flag,
                    int stop_when_full, int max_size) = 0;
  virtual void Reset() = 0;
  virtual void End() = 0;
  virtual void HandleCommand(const wchar_t* text) = 0;
  // Takes the composed body of one record; the caller has checked IsEnabled.
  virtual void Write(const std::wstring& record) = 0;
};

// Serialises formatted records into the shared file. Records are queued and
// written in batches while this process holds the file's named mutex. An
// ordinary record waits a bounded time for another process to finish its
// batch; what is still queued when the process ends is written on the way out
// (see FlushAtExit), so no record is lost to a busy mutex.
class LogAppender {
 public:
  LogAppender(const std::wstring& path, const std::wstring& tag, int delete_at_first_open);
  virtual ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // Formats the header, converts to ANSI, queues.
  virtual void Append(const std::wstring& line);
  // Queues |line| and writes the queue; returns the size this process sees.
  // Without |wait| the mutex is waited for at most kRecordWaitMs.
  virtual int Flush(const std::wstring& line, bool wait);
  // Deletes the file; true when the deletion succeeded.
  virtual bool Truncate();

  // Writes what is queued, waiting at most |wait_ms| for the mutex; opens the
  // file first only when there is something to write. Returns the size.
  int WritePending(unsigned long wait_ms);

  // How long an ordinary record waits for another process's batch: far
  // longer than any batch takes, short enough that a hung peer cannot stall
  // the client.
  static constexpr unsigned long kRecordWaitMs = 500;

  unsigned long last_delete_error() const { return last_delete_error_; }
  const std::wstring& mutex_name() const { return mutex_name_; }

 private:
  void OpenIfClosed();

  void* mutex_ = nullptr;
  int size_ = 0;
  bool closed_ = true;
  int delete_at_first_open_ = 0;
  std::wstring path_;
  std::wstring mutex_name_;
  std::wstring tag_;
  int fd_ = -1;
  _BaseModule::CCriticalSection queue_lock_;
  std::string pending_;  // whole formatted records, in arrival order
  unsigned long last_delete_error_ = 0;
};

class LoggerImpl : public Logger {
 public:
  LoggerImpl();
  ~LoggerImpl() override;

  void SetLevel(int level) override;
  bool IsEnabled(int level) override;
  void Init(const std::wstring& path, const std::wstring& tag, int lock_flag, int stop_when_full,
            int max_size) override;
  void Reset() override;
  void End() override;
  void HandleCommand(const wchar_t* text) override;
  void Write(const std::wstring& record) override;

  // Writes the queued records, waiting at most |wait_ms| for the mutex.
  // Does nothing when the logger's lock cannot be had within |lock_wait_ms|
  // (at process exit its owner may be a thread that no longer exists).
  void FlushPending(unsigned long lock_wait_ms, unsigned long wait_ms);

 private:
  bool SwitchFileExists() const;
  // Every change of the threshold goes through here.
  void SetThreshold(int level);

  friend Logger* GetInstance();

  _BaseModule::CCriticalSection lock_;
  int threshold_ = Off;
  int level_locked_ = 0;
  int stop_when_full_ = 0;
  std::unique_ptr<LogAppender> appender_;
  std::wstring path_;
  int max_size_ = 104857600;
  // Where the process-wide logger publishes its threshold; null for others.
  std::atomic<int>* published_threshold_ = nullptr;
};

// The process-wide logger, created on first use and never destroyed.
Logger* GetInstance();

// Writes what the process-wide logger still has queued. Runs by itself when
// the process ends through exit() or a return from main, when a thread that
// logged ends, and when such a thread ends the process with ExitProcess.
// (TerminateProcess runs nothing.)
void FlushAtExit();

// Every ASCII letter and digit of |path|, upper-cased; nothing else.
std::wstring MutexNameFromPath(std::wstring_view path);

namespace internal {
// The process-wide logger's threshold, copied here by that logger whenever it
// changes, so that a logging statement tests it inline: one load, no call,
// no lock. It answers as IsEnabled does.
extern std::atomic<int> g_threshold;
}  // namespace internal

// The logging statement's test: IsEnabled of the process-wide logger.
inline bool IsOn(int level) { return level >= internal::g_threshold.load(std::memory_order_relaxed); }

// One logging statement: collects the fragments and writes on destruction.
class Record {
 public:
  Record(int level, int line, const char* file);
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  Record& operator<<(const wchar_t* text);
  Record& operator<<(wchar_t* text) { return *this << static_cast<const wchar_t*>(text); }
  Record& operator<<(const char* utf8);
  Record& operator<<(char* utf8) { return *this << static_cast<const char*>(utf8); }
  Record& operator<<(const std::wstring& text);
  Record& operator<<(std::wstring_view text);
  Record& operator<<(const std::string& utf8);
  Record& operator<<(wchar_t c);
  Record& operator<<(char c);
  // Numbers, flags and pointers print as a wide standard stream would print
  // them by default: decimal integers, 1/0 for bool, "%g" for floating
  // point, pointers as "0x" and lower-case hex ("0" for null). The record is
  // composed in a plain string, so the client links no stream or locale code.
  template <class T>
  Record& operator<<(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      text_ += value ? L'1' : L'0';
    } else if constexpr (std::is_enum_v<T>) {
      // As the stream does: the enumerator's promoted integer value.
      *this << +static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      AppendSigned(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T>) {
      AppendUnsigned(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      AppendReal(static_cast<double>(value));
    } else if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
      AppendPointer(reinterpret_cast<std::uintptr_t>(value));
    } else {
      static_assert(std::is_pointer_v<T>, "no log form for this type");
    }
    return *this;
  }

 private:
  void AppendSigned(long long value);
  void AppendUnsigned(unsigned long long value);
  void AppendReal(double value);
  void AppendPointer(std::uintptr_t value);

  std::wstring text_;
};

// "[%4d][%s] " with the base name of |file|, or "[%4d] " when it has no extension.
std::wstring SourcePosition(int line, std::string_view file);

}  // namespace LogUtils

#define LOG(level)                          \
  if (!::LogUtils::IsOn(::LogUtils::level)) { \
  } else                                    \
    ::LogUtils::Record(::LogUtils::level, __LINE__, __FILE__)
