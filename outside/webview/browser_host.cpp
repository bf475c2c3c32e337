/*
 * Finds the Linux Chromium from a program running under Wine and starts it behind a native
 * watchdog, then reports the port, token and process id needed to reach it. StartBrowserProcess
 * drives the rest: it resolves paths in both notations, unpacks the watchdog from the module's
 * resources into the profile folder, runs it through the shell and polls a small port file until
 * it parses. The profile folder must exist before that call, since the watchdog, its port file and
 * the browser's log live there.
 */
#include "outside/webview/browser_host.h"

#include <bcrypt.h>

#include <chrono>
#include <cstdlib>

#include "outside/webview/chromium_browser.h"

namespace webview_engine {
namespace {

constexpr char kDefaultChromium[] = "/usr/lib/chromium/chromium";
// The native watchdog carried as a resource (see watchdog/watchdog.cpp): it
// holds the browser's protocol pipe and ends the browser when our link to it
// closes, however this process ends.
constexpr int kWatchdogResource = 300;
// A Linux program runs from its Z: path. Wine writes files without the
// executable bit: the shell sets it and becomes the watchdog.
constexpr char kShell[] = "/bin/sh";
constexpr char kExecWatchdog[] = "chmod 700 \"$0\" && exec \"$0\" \"$@\"";

// Makes a single read of at most 4096 bytes, enough for the port file's two short lines. Full
// sharing keeps this handle from getting in the way of others while the file is polled.
bool ReadSmallFile(const std::wstring& path, std::string* text) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  const BOOL ok = ::ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
  ::CloseHandle(file);
  if (!ok) return false;
  text->assign(buffer, got);
  return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == bytes.size();
}

// One argument for a command line parsed the Windows way.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes act as escapes only in front of a quote, so a run of n becomes 2n+1 there: one
    // backslash and a quote come out as three backslashes and the quote. Before other characters
    // the run is copied as it is.
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

bool LoadWatchdog(std::string* program) {
  // The module is looked up by the address of this function, so the resource is found whether the
  // code sits in a DLL or in the main program. The reference count is left alone, so there is
  // nothing to release.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LoadWatchdog), &module);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(kWatchdogResource), MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return false;
  program->assign(static_cast<const char*>(data), ::SizeofResource(module, found));
  return !program->empty();
}

// The watchdog's port file: its link port, then the browser's process id.
bool ParsePortFile(const std::string& text, int* port, unsigned long* pid) {
  const size_t nl = text.find('\n');
  // Both lines must end in a newline, so a half-written file is refused: with "40123\n77" the pid
  // could still be missing digits.
  if (nl == std::string::npos || text.find('\n', nl + 1) == std::string::npos) return false;
  *port = std::atoi(text.c_str());
  *pid = std::strtoul(text.c_str() + nl + 1, nullptr, 10);
  return *port > 0 && *port < 65536;
}

}  // namespace

bool MakeDirectories(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t slash = path.find_last_of(L"\\/");
  // A slash at index 2 or lower belongs to a root: C:\a has it at 2 and makes no parent, while
  // C:\a\b has it at 4 and makes C:\a first. The result is ignored because creating the folder
  // below fails anyway if its parent is missing.
  if (slash != std::wstring::npos && slash > 2) MakeDirectories(path.substr(0, slash));
  return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RandomToken(std::string* token) {
  // Each byte gives two digits, high half first: 0xA7 becomes "a7".
  unsigned char bytes[24];
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  token->clear();
  for (unsigned char b : bytes) {
    token->push_back(kHex[b >> 4]);
    token->push_back(kHex[b & 15]);
  }
  return true;
}

std::string UnixPathOf(const std::wstring& dos_path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  // Looked up by name instead of linked, so the module still loads where kernel32 lacks this Wine
  // export.
  static const auto fn =
      reinterpret_cast<Fn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!fn || dos_path.empty()) return std::string();
  char* unix_path = fn(dos_path.c_str());
  if (!unix_path) return std::string();
  std::string out(unix_path);
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return out;
}

std::wstring DosPathOf(const std::string& unix_path) {
  using Fn = WCHAR*(CDECL*)(LPCSTR);
  static const auto fn =
      reinterpret_cast<Fn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name"));
  if (!fn || unix_path.empty()) return std::wstring();
  WCHAR* dos = fn(unix_path.c_str());
  if (!dos) return std::wstring();
  std::wstring out(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return out;
}

std::string FindChromium() {
  char configured[1024];
  const DWORD n = ::GetEnvironmentVariableA("NQ_WEBVIEW_CHROMIUM", configured, sizeof(configured));
  // The call returns 0 for an unset variable and the needed size for a value that does not fit;
  // both fall back to the default path.
  const std::string path = n > 0 && n < sizeof(configured) ? std::string(configured, n) : kDefaultChromium;
  // The existence check needs the DOS form, while the Unix form is returned because it goes on the
  // shell's command line.
  const std::wstring dos = DosPathOf(path);
  if (dos.empty()) return std::string();
  const DWORD attributes = ::GetFileAttributesW(dos.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
  return path;
}

bool StartBrowserProcess(const std::wstring& profile, bool temporary, const std::vector<std::wstring>& switches,
                         unsigned timeout_ms, StartedBrowser* started) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    Log("chromium not found");
    return false;
  }
  const std::wstring shell = DosPathOf(kShell);
  if (shell.empty() || ::GetFileAttributesW(shell.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Log("%s not found", kShell);
    return false;
  }
  const std::string unix_profile = UnixPathOf(profile);
  if (unix_profile.empty()) {
    Log("no Unix path for %s", WideToUtf8(profile).c_str());
    return false;
  }
  // A port file left by an earlier run would parse at once and give a stale port and pid, so it is
  // deleted before the watchdog starts.
  const std::wstring port_file = profile + L"\\nqwatchdog.port";
  ::DeleteFileW(port_file.c_str());
  const std::wstring watchdog = profile + L"\\nqwatchdog";
  std::string program;
  // The copy an earlier browser's watchdog still runs from cannot be written
  // over (Linux refuses a busy executable), but it can be unlinked.
  ::DeleteFileW(watchdog.c_str());
  if (!LoadWatchdog(&program) || !WriteWholeFile(watchdog, program)) {
    Log("cannot write the watchdog");
    return false;
  }
  if (!RandomToken(&started->token)) {
    Log("no random token");
    return false;
  }

  // The shell takes the argument after the script as $0, here the watchdog's path, and hands on
  // the rest as "$@". These are positional, so the empty string must stay in its place when the
  // profile is not temporary.
  std::vector<std::wstring> args = {
      shell,
      L"-c",
      Utf8ToWide(kExecWatchdog),
      Utf8ToWide(UnixPathOf(watchdog)),
      Utf8ToWide(started->token),
      Utf8ToWide(unix_profile + "/nqwatchdog.port"),
      Utf8ToWide(unix_profile + "/chromium.log"),
      temporary ? Utf8ToWide(unix_profile) : L"",
      Utf8ToWide(chromium),
      L"--user-data-dir=" + Utf8ToWide(unix_profile),
  };
  args.insert(args.end(), switches.begin(), switches.end());
  std::wstring command_line;
  for (const std::wstring& arg : args) command_line += (command_line.empty() ? L"" : L" ") + Quote(arg);

  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(shell.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    Log("cannot start the watchdog (error %lu)", ::GetLastError());
    return false;
  }
  // Wine gives no useful handle for a Unix child: the link is how it is
  // watched.
  if (process.hProcess) ::CloseHandle(process.hProcess);
  if (process.hThread) ::CloseHandle(process.hThread);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string text;
  // The empty text fails the first parse, so each pass checks the deadline, sleeps, then reads. A
  // file completed during the last sleep is still parsed before the deadline is checked again.
  while (!ParsePortFile(text, &started->port, &started->pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      Log("the watchdog gave no port in time (see %s/chromium.log)", unix_profile.c_str());
      return false;
    }
    ::Sleep(10);
    if (!ReadSmallFile(port_file, &text)) text.clear();
  }
  return true;
}

}  // namespace webview_engine
