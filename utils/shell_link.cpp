// Shell links (.lnk files) through the shell's link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <memory>

#include "base/logging.h"
#include "base/scoped_handle.h"
#include "utils/utils.h"

namespace utils {
namespace {

// The shell's link object, named here: the import library that defines it
// brings along a table of thousands of other identifiers.
constexpr CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Handle of a started warm-up thread, or null. Whoever exchanges a handle out of it owns that
// handle and must wait and close it, so no handle is closed twice.
std::atomic<HANDLE> g_warm_up{nullptr};
// The longest anyone waits for the warm-up.
constexpr DWORD kWarmUpWaitMs = 5000;

DWORD WINAPI WarmUp(void* argument) {
  // The thread owns the string from here, so each return path frees it.
  std::unique_ptr<std::wstring> dir(static_cast<std::wstring*>(argument));
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 0;
  {
    // The inner scope releases the link before CoUninitialize, which must come after the last use
    // of COM on this thread.
    base::ComPtr<IShellLinkW> link;
    if (SUCCEEDED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                     __uuidof(IShellLinkW), link.ReceiveVoid()))) {
      link->SetPath(dir->c_str());
      wchar_t short_path[MAX_PATH] = {};
      ::GetShortPathNameW(dir->c_str(), short_path, MAX_PATH);
      link->SetWorkingDirectory(dir->c_str());
    }
  }
  ::CoUninitialize();
  return 0;
}

}  // namespace

void StartShellLinkWarmUp(const std::wstring& near_dir) {
  // A warm-up that has ended still counts as started until EndShellLinkWarmUp takes its handle.
  if (near_dir.empty() || g_warm_up.load()) return;
  // The thread can outlive this call, so it gets a heap copy. Ownership passes only when the
  // thread is created.
  auto* argument = new std::wstring(near_dir);
  HANDLE thread = ::CreateThread(nullptr, 0, &WarmUp, argument, 0, nullptr);
  if (!thread) {
    delete argument;
    return;
  }
  // Two callers can both pass the check at the top; the later one receives the earlier handle here
  // and finishes it.
  if (HANDLE earlier = g_warm_up.exchange(thread)) {
    ::WaitForSingleObject(earlier, kWarmUpWaitMs);
    ::CloseHandle(earlier);
  }
}

void EndShellLinkWarmUp() {
  // Without a handle this returns at once, so repeated calls cost nothing. After a timeout the
  // thread runs on; closing its handle does not stop it.
  HANDLE thread = g_warm_up.exchange(nullptr);
  if (!thread) return;
  ::WaitForSingleObject(thread, kWarmUpWaitMs);
  ::CloseHandle(thread);
}

bool CreateShortcut(const std::wstring& /*name*/, const std::wstring& target,
                    const std::wstring& args, const std::wstring& link_path,
                    const std::wstring& icon_path, int icon_index) {
  if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  EndShellLinkWarmUp();

  base::ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IShellLinkW), link.ReceiveVoid()))) {
    return false;
  }
  if (FAILED(link->SetPath(target.c_str()))) return false;
  if (!args.empty() && FAILED(link->SetArguments(args.c_str()))) return false;
  if (FAILED(link->SetShowCmd(SW_SHOW))) return false;
  if (icon_index >= 0) {
    // Stored in its short (8.3) form; a path without one (the icon file is
    // missing) is stored as given.
    wchar_t short_path[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(icon_path.c_str(), short_path, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
    // count in between is a text length.
    const std::wstring location = n > 0 && n < MAX_PATH ? std::wstring(short_path, n) : icon_path;
    if (FAILED(link->SetIconLocation(location.c_str(), icon_index))) return false;
  }
  if (FAILED(link->SetWorkingDirectory(GetDirOfPath(target).c_str()))) return false;

  base::ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file))) return false;
  // Nothing touches link_path before this step.
  if (FAILED(file->Save(link_path.c_str(), TRUE))) return false;
  LOG(Debug) << "CreateShortcut, create <<" << link_path << " success";
  return true;
}

}  // namespace utils
