/*
 * Gives tests a message pump with a deadline, scratch folders, file access and child processes
 * running the same executable. Children register by name during static initialisation; StartChild
 * then runs this executable with a --child= argument, and DispatchChild, called by the main
 * function before the test framework starts, finds the function and passes it the remaining
 * arguments. Scratch folders are listed as they are made and deleted by a static object at exit.
 */
#include "tests/support/test_support.h"

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include "base/string_util.h"
#include "utils/utils.h"

namespace test_support {
namespace {

// Registration runs in static initialisers of other source files; a function-local static makes
// the map exist at the first call, whatever their order.
std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

std::vector<std::wstring>& CreatedDirs() {
  static std::vector<std::wstring> dirs;
  return dirs;
}

void RemoveTree(const std::wstring& dir) {
  // The shell wants a list ended by two nulls: one is added here, the other comes from c_str().
  std::wstring from = dir + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  ::SHFileOperationW(&op);
}

struct Cleanup {
  Cleanup() { CreatedDirs(); }  // constructed first, so destroyed after us
  ~Cleanup() {
    for (const auto& dir : CreatedDirs()) RemoveTree(dir);
  }
} g_cleanup;

}  // namespace

void PumpPending() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, unsigned timeout_ms) {
  // A wait inside another wait's condition (a page asked for its state while
  // waiting for a page) ends by the outer deadline: nested time-outs would
  // otherwise add up past the test runner's and end the run without a word.
  using Clock = std::chrono::steady_clock;
  static thread_local const Clock::time_point* outer = nullptr;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // With 2 s left outside, an inner wait of 10 s also ends after 2 s.
  if (outer && *outer < deadline) deadline = *outer;
  // Restores the pointer on every way out, an exception from done included; otherwise it would
  // point at a deadline on a dead stack frame.
  struct Scope {
    const Clock::time_point* saved;
    ~Scope() { outer = saved; }
  } scope{outer};
  outer = &deadline;
  // The condition is tested before the deadline, so even a time-out of 0 pumps and checks once.
  // The wait of 10 ms lets a condition that changes without a message be noticed.
  for (;;) {
    PumpPending();
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

std::wstring MakeTempDir(const std::wstring& tag) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring dir = base::StrPrintf(L"%lsnq_%ls_%lu_%d", temp, tag.c_str(),
                                     ::GetCurrentProcessId(), counter++);
  // A process that had the same id may have left a folder of this name, and the result must be
  // empty.
  RemoveTree(dir);
  ::CreateDirectoryW(dir.c_str(), nullptr);
  CreatedDirs().push_back(dir);
  return dir;
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened reads as empty, just like one of zero length; FileExists can tell
  // a missing file apart.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(file, buf, sizeof(buf), &got, nullptr) && got > 0) bytes.append(buf, got);
  ::CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

bool RegisterChild(const char* name, ChildMain main) {
  Children()[name] = main;
  return true;
}

HANDLE StartChild(const std::string& name, const std::wstring& args) {
  std::wstring commandLine = L"\"" + SelfPath() + L"\" --child=" + base::Utf8ToWide(name) + L" " + args;
  // Under Wine a start can fail for a moment while the server is busy with
  // many processes starting and ending at once; a few tries spread over a
  // couple of seconds ride that out, a lasting failure is still reported.
  for (int attempt = 0;; ++attempt) {
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &si, &pi)) {
      ::CloseHandle(pi.hThread);
      return pi.hProcess;
    }
    DWORD error = ::GetLastError();
    // Six attempts in all: the sleeps of 100, 200, 400, 800 and 1600 ms between them add up to 3.1
    // s.
    if (attempt == 5) {
      std::fprintf(stderr, "StartChild(%s): CreateProcessW failed, error %lu\n", name.c_str(),
                   static_cast<unsigned long>(error));
      return nullptr;
    }
    ::Sleep(100u << attempt);
  }
}

int RunChild(const std::string& name, const std::wstring& args) {
  HANDLE process = StartChild(name, args);
  if (!process) return -1;
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return static_cast<int>(code);
}

bool DispatchChild(int argc, wchar_t** argv, int* exit_code) {
  if (argc < 2) return false;
  std::wstring first = argv[1];
  const std::wstring prefix = L"--child=";
  if (first.compare(0, prefix.size(), prefix) != 0) return false;
  auto it = Children().find(base::WideToUtf8(first.substr(prefix.size())));
  // An unknown name still counts as handled: on false the main function would go on and run the
  // test suite inside the child.
  if (it == Children().end()) {
    *exit_code = 97;
    return true;
  }
  std::vector<std::wstring> args(argv + 2, argv + argc);
  *exit_code = it->second(args);
  return true;
}

}  // namespace test_support
