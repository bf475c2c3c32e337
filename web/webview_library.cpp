/*
 * Searches a few fixed places around the executable for the engine library, loads it once after a
 * publisher check and hands out its entry points. LoadEarly can do this on a background thread;
 * users who come meanwhile wait on the static initialisation in GetInstance. Load fills the export
 * pointers under lock_, and the accessors read them under the same lock, giving null when the
 * library or an export is absent.
 */
#include "web/webview_library.h"

#include <shlwapi.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "telemetry/product_info.h"

namespace ZovWebView {
namespace {

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Trailing separators go first, or the last one would be taken as the split: "C:\Games\App\" gives
// "C:\Games". With no separator left, as for "C:\", the result is empty, which Join passes on and
// the search skips.
std::wstring ParentDir(const std::wstring& dir) {
  std::wstring trimmed = dir;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  const size_t slash = trimmed.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : trimmed.substr(0, slash);
}

std::wstring Join(const std::wstring& dir, const wchar_t* name) {
  if (dir.empty()) return std::wstring();
  std::wstring path = dir;
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

std::wstring ExecutableDir() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it is treated as a failure.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  ::PathRemoveFileSpecW(path);
  return path;
}

}  // namespace

std::wstring FindWebViewLibrary(const std::wstring& exe_dir) {
  if (exe_dir.empty()) return std::wstring();
  const std::wstring candidates[] = {
      Join(exe_dir, L"WebView.dll"),
      Join(exe_dir, L"Utils\\WebView.dll"),
      Join(exe_dir, L"ZovWebView.dll"),
      Join(ParentDir(exe_dir), L"Utils\\WebView.dll"),
  };
  for (const std::wstring& candidate : candidates) {
    if (!candidate.empty() && IsFile(candidate)) return candidate;
  }
  return std::wstring();
}

WebViewLibrary* WebViewLibrary::GetInstance() {
  // The initialiser runs once even when threads race, and the others block until Load has ended.
  static WebViewLibrary* instance = [] {
    auto* library = new WebViewLibrary();
    library->Load(ExecutableDir());
    return library;
  }();
  return instance;
}

namespace {

struct EarlyLoad {
  std::mutex lock;
  bool started = false;
  bool running = false;
  std::vector<std::function<void()>> waiting;
};

// Never destroyed: the loading thread may still use it while the process
// ends.
EarlyLoad& Early() {
  static EarlyLoad* early = new EarlyLoad();
  return *early;
}

}  // namespace

void WebViewLibrary::LoadEarly() {
  EarlyLoad& early = Early();
  {
    std::lock_guard<std::mutex> guard(early.lock);
    if (early.started) return;
    // started stays set for good, so there is one attempt; running covers only the time in which a
    // user would have to wait.
    early.started = early.running = true;
  }
  try {
    std::thread([&early] {
      GetInstance();  // made once, whoever comes first; later callers wait
      std::vector<std::function<void()>> waiting;
      {
        // Clearing running and taking the list under one lock means that a callback is either in
        // this batch or its caller was told true. The batch runs after the lock is released, so a
        // callback may call IsReady itself.
        std::lock_guard<std::mutex> guard(early.lock);
        early.running = false;
        waiting.swap(early.waiting);
      }
      for (auto& then : waiting) then();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> guard(early.lock);
    early.running = false;  // the first use loads it
  }
}

bool WebViewLibrary::IsReady(std::function<void()> when_ready) {
  EarlyLoad& early = Early();
  std::lock_guard<std::mutex> guard(early.lock);
  if (!early.running) return true;
  if (when_ready) early.waiting.push_back(std::move(when_ready));
  return false;
}

bool WebViewLibrary::Load(const std::wstring& exe_dir) {
  _BaseModule::CAutoLocker guard(lock_);
  // A later call gets the first outcome, even for another directory or after a failure.
  if (attempted_) return module_.IsValid();
  attempted_ = true;
  path_ = FindWebViewLibrary(exe_dir);
  if (path_.empty()) {
    LOG(Error) << L"WebViewLibrary::Load, not find WebView.dll in " << exe_dir;
    return false;
  }
  // Checked and loaded as one step: the engine's own dependencies sit
  // beside it, not beside the executable.
  HMODULE module = LoadVerifiedLibrary(path_);
  if (!module && ::GetLastError() == static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED)) {
    LOG(Error) << L"WebViewLibrary::Load, publisher check failed " << path_ << L" reason="
               << PublisherCheckFailureText();
    return false;
  }
  if (!module) {
    LOG(Error) << L"WebViewLibrary::Load, LoadLibrary failed " << path_ << L" error " << ::GetLastError();
    return false;
  }
  module_.Reset(module);
  // A missing export leaves its pointer null without failing the load; the accessor that needs it
  // then returns null.
  get_factory_ = reinterpret_cast<GetWebViewFactoryFunc>(::GetProcAddress(module, kGetWebViewFactoryName));
  to_ex_ = reinterpret_cast<IWebViewToIWebViewExFunc>(::GetProcAddress(module, kIWebViewToIWebViewExName));
  create_multi_tab_ =
      reinterpret_cast<CreateMultiTabWebViewFunc>(::GetProcAddress(module, kCreateMultiTabWebViewName));
  return true;
}

IWebViewFactory* WebViewLibrary::GetFactory() {
  _BaseModule::CAutoLocker guard(lock_);
  // Set before the call, the flag keeps a factory that came back null from being asked for again.
  // Without a library it stays clear.
  if (!factory_asked_ && get_factory_) {
    factory_asked_ = true;
    factory_ = get_factory_();
  }
  return factory_;
}

IWebViewEx* WebViewLibrary::ToWebViewEx(IWebView* view) {
  if (!view) return nullptr;
  IWebViewToIWebViewExFunc to_ex;
  {
    _BaseModule::CAutoLocker guard(lock_);
    // Only the pointer is read under the lock; the engine call runs outside it.
    to_ex = to_ex_;
  }
  return to_ex ? to_ex(view) : nullptr;
}

IMultiTabWebView* WebViewLibrary::CreateMultiTabWebView() {
  CreateMultiTabWebViewFunc create;
  {
    _BaseModule::CAutoLocker guard(lock_);
    create = create_multi_tab_;
  }
  return create ? create() : nullptr;
}

}  // namespace ZovWebView
