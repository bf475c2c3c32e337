#include "base/logging.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/string_util.h"

namespace LogUtils {
namespace {

constexpr wchar_t kSwitchSuffix[] = L".on";
// The header is composed in a buffer of this many characters; a tag that does
// not fit is cut.
constexpr size_t kHeaderChars = 100;

const wchar_t* LevelTag(int level) {
  switch (level) {
    case Debug: return L"[D]";
    case Info: return L"[I]";
    case Error: return L"[E]";
    default: return L"";
  }
}

// Appends |value| in decimal, at least |width| digits with leading zeros
// (|zeros|) or right-aligned in |width| columns with blanks, never cut: the
// printf "%0Nd" and "%Nu" of the header, without printf's cost.
template <class String>
void AppendNumber(String* out, unsigned long value, size_t width, bool zeros) {
  using Char = typename String::value_type;
  Char digits[16];
  size_t n = 0;
  do {
    digits[n++] = static_cast<Char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (n < width) out->append(width - n, static_cast<Char>(zeros ? '0' : ' '));
  while (n > 0) out->push_back(digits[--n]);
}

// "%02d-%02d %02d:%02d:%02d.%03d [%5d][%5d]" of local time, process and
// thread, then "[tag]" when there is one, cut to fit the header's buffer of
// kHeaderChars characters. Every character but the tag's is ASCII, the same
// in any code page, so the header is made in ANSI straight away.
std::string FormatHeader(const std::wstring& tag) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  std::string header;
  header.reserve(48);
  AppendNumber(&header, t.wMonth, 2, true);
  header += '-';
  AppendNumber(&header, t.wDay, 2, true);
  header += ' ';
  AppendNumber(&header, t.wHour, 2, true);
  header += ':';
  AppendNumber(&header, t.wMinute, 2, true);
  header += ':';
  AppendNumber(&header, t.wSecond, 2, true);
  header += '.';
  AppendNumber(&header, t.wMilliseconds, 3, true);
  header += " [";
  AppendNumber(&header, ::GetCurrentProcessId(), 5, false);
  header += "][";
  AppendNumber(&header, ::GetCurrentThreadId(), 5, false);
  header += ']';
  if (!tag.empty()) {
    size_t room = kHeaderChars - 1 - header.size();
    if (room > 2) header += "[" + base::WideToAnsi(tag.substr(0, room - 2)) + "]";
  }
  return header;
}

}  // namespace

std::wstring MutexNameFromPath(std::wstring_view path) {
  std::wstring name;
  for (wchar_t c : path) {
    if (c >= L'a' && c <= L'z') {
      name += static_cast<wchar_t>(c - L'a' + L'A');
    } else if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
      name += c;
    }
  }
  return name;
}

// ---------------------------------------------------------------------------
// LogAppender

LogAppender::LogAppender(const std::wstring& path, const std::wstring& tag, int delete_at_first_open)
    : delete_at_first_open_(delete_at_first_open), path_(path), tag_(tag) {
  mutex_name_ = MutexNameFromPath(path_);
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutex_name_.c_str());
  bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  mutex_ = mutex;
  if (mutex && !existed) {
    // First user of the file since no copy held the mutex.
    if (delete_at_first_open_) ::DeleteFileW(path_.c_str());
    ::ReleaseMutex(mutex);
  }
}

LogAppender::~LogAppender() {
  if (fd_ != -1) _close(fd_);
  if (mutex_) ::CloseHandle(static_cast<HANDLE>(mutex_));
}

void LogAppender::Append(const std::wstring& line) {
  std::string record = FormatHeader(tag_);
  record += base::WideToAnsi(line);
  record += "\r\n";
  _BaseModule::CAutoLocker guard(queue_lock_);
  pending_ += record;
}

void LogAppender::OpenIfClosed() {
  if (closed_) {
    int err = _wsopen_s(&fd_, path_.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_CREAT,
                        _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err != 0) {
      fd_ = -1;
      std::string msg = "open " + base::WideToAnsi(path_) + " error. [" + std::to_string(err) + "]\r\n";
      ::OutputDebugStringA(msg.c_str());
    }
    size_ = fd_ != -1 ? static_cast<int>(_lseek(fd_, 0, SEEK_END)) : -1;
    closed_ = false;
  }
}

int LogAppender::Flush(const std::wstring& line, bool wait) {
  Append(line);
  OpenIfClosed();
  return WritePending(wait ? INFINITE : kRecordWaitMs);
}

int LogAppender::WritePending(unsigned long wait_ms) {
  {
    _BaseModule::CAutoLocker guard(queue_lock_);
    if (pending_.empty()) return size_;
  }
  OpenIfClosed();
  if (!mutex_) {
    // Without the mutex nothing can ever be written; keep nothing either.
    _BaseModule::CAutoLocker guard(queue_lock_);
    pending_.clear();
    return size_;
  }
  HANDLE mutex = static_cast<HANDLE>(mutex_);
  // Tried first without a time-out, the cheaper request when it is free. A
  // peer that died holding the mutex leaves it abandoned: ours then.
  DWORD got = ::WaitForSingleObject(mutex, 0);
  if (got == WAIT_TIMEOUT && wait_ms != 0) got = ::WaitForSingleObject(mutex, wait_ms);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return size_;  // stays queued
  {
    // Written straight from the queue, which keeps its capacity for the next
    // records; only the logger's own calls queue, and they hold its lock now.
    _BaseModule::CAutoLocker guard(queue_lock_);
    if (fd_ != -1 && !pending_.empty()) {
      int written = _write(fd_, pending_.data(), static_cast<unsigned>(pending_.size()));
      if (written > 0) size_ += written;
    }
    pending_.clear();
  }
  ::ReleaseMutex(mutex);
  return size_;
}

bool LogAppender::Truncate() {
  if (fd_ != -1) {
    _close(fd_);
    fd_ = -1;
    closed_ = true;
  }
  _BaseModule::CAutoLocker guard(queue_lock_);
  size_ = 0;
  pending_.clear();
  if (::DeleteFileW(path_.c_str())) return true;
  last_delete_error_ = ::GetLastError();
  return false;
}

// ---------------------------------------------------------------------------
// LoggerImpl

namespace internal {
std::atomic<int> g_threshold{Off};
}  // namespace internal

LoggerImpl::LoggerImpl() = default;
LoggerImpl::~LoggerImpl() = default;

void LoggerImpl::SetThreshold(int level) {
  threshold_ = level;
  if (published_threshold_) published_threshold_->store(level, std::memory_order_relaxed);
}

bool LoggerImpl::SwitchFileExists() const {
  return ::GetFileAttributesW((path_ + kSwitchSuffix).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void LoggerImpl::Init(const std::wstring& path, const std::wstring& tag, int lock_flag,
                      int stop_when_full, int max_size) {
  _BaseModule::CAutoLocker guard(lock_);
  path_ = path;
  max_size_ = max_size;
  stop_when_full_ = stop_when_full;
  if (!appender_) appender_ = std::make_unique<LogAppender>(path, tag, stop_when_full);
  SetThreshold(lock_flag ? Info : Off);
  if (SwitchFileExists()) {
    SetThreshold(Debug);
    level_locked_ = lock_flag;
  }
  if (IsEnabled(Info)) appender_->Append(L"-------log start");
}

bool LoggerImpl::IsEnabled(int level) {
  _BaseModule::CAutoLocker guard(lock_);
  return level >= threshold_;
}

void LoggerImpl::SetLevel(int level) {
  _BaseModule::CAutoLocker guard(lock_);
  if (level_locked_) return;
  if (appender_) {
    if (threshold_ <= Info) {
      if (level == Off) {
        appender_->Flush(L"-------log off", true);
      } else {
        appender_->Flush(L"-------log lev change", false);
      }
    } else if (level <= Info) {
      appender_->Flush(L"-------log lev change", false);
    }
  }
  SetThreshold(level);
}

void LoggerImpl::Reset() {
  _BaseModule::CAutoLocker guard(lock_);
  if (!appender_) return;
  appender_->Truncate();
  if (IsEnabled(Info)) appender_->Append(L"-------log reset");
}

void LoggerImpl::End() {
  _BaseModule::CAutoLocker guard(lock_);
  if (appender_ && IsEnabled(Info)) appender_->Flush(L"-------log end", true);
  SetThreshold(Off);
}

void LoggerImpl::FlushPending(unsigned long lock_wait_ms, unsigned long wait_ms) {
  const ULONGLONG give_up = ::GetTickCount64() + lock_wait_ms;
  while (!lock_.TryLock()) {
    if (::GetTickCount64() >= give_up) return;
    ::Sleep(1);
  }
  if (appender_) appender_->WritePending(wait_ms);
  lock_.Unlock();
}

void LoggerImpl::HandleCommand(const wchar_t* text) {
  if (!text) return;
  std::wstring lower = base::ToLowerW(text);
  static const wchar_t* const kLevels[] = {L"--set_log_lev=0", L"--set_log_lev=1",
                                           L"--set_log_lev=2", L"--set_log_lev=3"};
  for (int level = 0; level < 4; ++level) {
    if (lower.find(kLevels[level]) != std::wstring::npos) {
      SetLevel(level);
      return;
    }
  }
  if (lower.find(L"--reload_log_switch") != std::wstring::npos) {
    _BaseModule::CAutoLocker guard(lock_);
    SetThreshold(Off);
    if (SwitchFileExists()) SetThreshold(Debug);
    if (appender_ && IsEnabled(Info)) appender_->Append(L"-------log reload switch");
  }
}

void LoggerImpl::Write(const std::wstring& record) {
  _BaseModule::CAutoLocker guard(lock_);
  if (!appender_) return;
  int size = appender_->Flush(record, false);
  if (size <= max_size_) return;
  if (stop_when_full_) {
    appender_->Flush(L"-------log full", true);
    SetThreshold(Off);
  } else if (appender_->Truncate()) {
    appender_->Append(L"-------log full reset");
  } else {
    DWORD error = static_cast<DWORD>(appender_->last_delete_error());
    std::wstring text = L"-------log full reset failed. " + std::to_wstring(error);
    wchar_t* message = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n && message) {
      std::wstring msg(message, n);
      for (size_t pos; (pos = msg.find(L"\r\n")) != std::wstring::npos;) msg.erase(pos, 2);
      text += L":" + msg;
    }
    if (message) ::LocalFree(message);
    appender_->Append(text);
    SetThreshold(Off);
  }
}

namespace {

// Constant-initialised, so usable however early or late it is reached.
std::atomic<LoggerImpl*> g_instance{nullptr};

// On the way out the logger's lock may be held by a thread that still runs
// (exit() has not stopped the others yet) or by one that was killed in the
// middle of a record; it is tried for a while, not waited for. The mutex is
// waited for longer than by a record: a peer's batch ends soon, and this is
// the queued records' last chance.
constexpr unsigned long kExitLockWaitMs = 1000;
constexpr unsigned long kExitMutexWaitMs = 5000;

// A fiber-local slot whose clean-up runs when a thread that logged ends, and
// for the thread that ends the process also under ExitProcess, where exit()
// and its handlers are skipped.
DWORD g_exit_slot = FLS_OUT_OF_INDEXES;

void NTAPI FlushAtThreadExit(void* noted) {
  if (noted) FlushAtExit();
}

void FlushAtProcessExit() { FlushAtExit(); }

// Called once, when the process-wide logger is made.
void HookProcessEnd() {
  std::atexit(FlushAtProcessExit);
  g_exit_slot = ::FlsAlloc(FlushAtThreadExit);
}

// Called by each record, so that every thread that logs is covered.
void NoteLoggingThread() {
  if (g_exit_slot != FLS_OUT_OF_INDEXES && !::FlsGetValue(g_exit_slot)) {
    ::FlsSetValue(g_exit_slot, reinterpret_cast<void*>(1));
  }
}

}  // namespace

Logger* GetInstance() {
  static _BaseModule::CCriticalSection creation_lock;
  LoggerImpl* logger = g_instance.load(std::memory_order_acquire);
  if (!logger) {
    _BaseModule::CAutoLocker guard(creation_lock);
    logger = g_instance.load(std::memory_order_relaxed);
    if (!logger) {
      logger = new LoggerImpl();
      logger->published_threshold_ = &internal::g_threshold;
      HookProcessEnd();
      g_instance.store(logger, std::memory_order_release);
    }
  }
  return logger;
}

void FlushAtExit() {
  if (LoggerImpl* logger = g_instance.load(std::memory_order_acquire)) {
    logger->FlushPending(kExitLockWaitMs, kExitMutexWaitMs);
  }
}

// ---------------------------------------------------------------------------
// Record

std::wstring SourcePosition(int line, std::string_view file) {
  size_t slash = file.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind('.');
  // "[%4d]": right-aligned in four columns, never cut.
  std::wstring out = L"[";
  if (line >= 0) {
    AppendNumber(&out, static_cast<unsigned long>(line), 4, false);
  } else {
    std::wstring number = std::to_wstring(line);
    out.append(number.size() < 4 ? 4 - number.size() : 0, L' ');
    out += number;
  }
  out += L']';
  if (dot == std::string_view::npos) return out + L" ";
  return out + L"[" + base::AnsiToWide(name.substr(0, dot)) + L"] ";
}

Record::Record(int level, int line, const char* file) {
  text_ = LevelTag(level);
  text_ += SourcePosition(line, file ? file : "");
}

Record::~Record() {
  NoteLoggingThread();
  GetInstance()->Write(text_);
}

Record& Record::operator<<(const wchar_t* text) {
  text_ += text ? text : L"(null)";
  return *this;
}
Record& Record::operator<<(const char* utf8) {
  text_ += utf8 ? base::Utf8ToWide(utf8) : std::wstring(L"(null)");
  return *this;
}
Record& Record::operator<<(const std::wstring& text) {
  text_ += text;
  return *this;
}
Record& Record::operator<<(std::wstring_view text) {
  text_ += text;
  return *this;
}
Record& Record::operator<<(const std::string& utf8) {
  text_ += base::Utf8ToWide(utf8);
  return *this;
}
Record& Record::operator<<(wchar_t c) {
  text_ += c;
  return *this;
}
Record& Record::operator<<(char c) {
  text_ += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return *this;
}

void Record::AppendUnsigned(unsigned long long value) {
  wchar_t digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text_ += digits[--n];
}

void Record::AppendSigned(long long value) {
  if (value < 0) {
    text_ += L'-';
    // Negated in unsigned arithmetic, so the most negative value survives.
    AppendUnsigned(0ull - static_cast<unsigned long long>(value));
  } else {
    AppendUnsigned(static_cast<unsigned long long>(value));
  }
}

void Record::AppendReal(double value) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%g", value);
  for (int i = 0; i < n && i < static_cast<int>(sizeof buffer) - 1; ++i) {
    text_ += static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]));
  }
}

void Record::AppendPointer(std::uintptr_t value) {
  if (value == 0) {
    text_ += L'0';
    return;
  }
  static const wchar_t kHex[] = L"0123456789abcdef";
  wchar_t digits[2 * sizeof value];
  size_t n = 0;
  for (; value != 0; value >>= 4) digits[n++] = kHex[value & 15];
  text_ += L"0x";
  while (n > 0) text_ += digits[--n];
}

}  // namespace LogUtils
