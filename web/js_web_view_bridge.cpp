#include "web/js_web_view_bridge.h"

#include <vector>

#include "base/logging.h"

using ZovWebView::IWebViewEx;

// ---- CppWebViewBridge ----

void CppWebViewBridge::SetView(IWebViewEx* view) {
  _BaseModule::CAutoLocker guard(lock_);
  view_ = view;
}

void CppWebViewBridge::RegisterFunction(const std::wstring& name, Handler handler) {
  IWebViewEx* view;
  {
    _BaseModule::CAutoLocker guard(lock_);
    handlers_[name] = std::move(handler);
    view = view_;
  }
  if (view) view->RegisterFunction(name.c_str(), this);
}

bool CppWebViewBridge::Uninit() {
  IWebViewEx* view;
  {
    _BaseModule::CAutoLocker guard(lock_);
    view = view_;
    view_ = nullptr;
    handlers_.clear();
    page_url_.clear();
  }
  if (view) view->UnregisterFunctions(0);
  return true;
}

void CppWebViewBridge::SetTrustedOrigins(web::TrustedOrigins origins) {
  _BaseModule::CAutoLocker guard(lock_);
  trusted_ = std::move(origins);
}

void CppWebViewBridge::SetPageUrl(const std::wstring& url) {
  _BaseModule::CAutoLocker guard(lock_);
  page_url_ = url;
}

std::wstring CppWebViewBridge::GetPageUrl() const {
  _BaseModule::CAutoLocker guard(lock_);
  return page_url_;
}

namespace {

// The longest calling-document address read from the engine; a longer one
// is refused rather than cut (a cut address could name another origin).
constexpr int kMaxCallerUrlChars = 8192;

}  // namespace

CppWebViewBridge::Caller CppWebViewBridge::CallerOf(IWebViewEx* view) {
  Caller caller;
  if (!view) return caller;
  LONG top = 0;
  int size = sizeof(top);
  const bool has_frame = view->GetAttribute(L"caller_frame", &top, &size) == 4 && size == 4;
  std::vector<wchar_t> buffer(kMaxCallerUrlChars + 1, L'\0');
  size = static_cast<int>(buffer.size() * sizeof(wchar_t));
  const bool has_url = view->GetAttribute(L"caller_url", buffer.data(), &size) >= 0 && size > 0 &&
                       size <= static_cast<int>(buffer.size() * sizeof(wchar_t));
  // An engine that names neither is one from before the attributes: the
  // caller can only be the address recorded last.
  caller.known = has_frame || has_url;
  caller.top = has_frame && top == 1;
  if (has_url) {
    buffer.back() = L'\0';
    caller.url = buffer.data();
  } else {
    caller.top = false;  // named a frame but no readable address
  }
  return caller;
}

int CppWebViewBridge::Execute(const wchar_t* name, const wchar_t** args, int count, wchar_t** result) {
  if (!name) return 1;
  Handler handler;
  IWebViewEx* view;
  {
    _BaseModule::CAutoLocker guard(lock_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return 1;
    handler = it->second;
    view = view_;
  }
  // The document that made this call, not the address last posted to the UI
  // thread: a new page calls before the UI thread hears of it.
  const Caller caller = CallerOf(view);
  bool allowed;
  std::wstring refused_host;
  {
    _BaseModule::CAutoLocker guard(lock_);
    const std::wstring& url = caller.known ? caller.url : page_url_;
    allowed = trusted_.Allows(url, &refused_host);
  }
  if (caller.known && !caller.top) {
    constexpr size_t kMaxUrlShown = 200;
    LOG(Error) << L"CppWebViewBridge::Execute, refused " << name << L" from a frame "
               << caller.url.substr(0, kMaxUrlShown);
    return 0;
  }
  if (!allowed) {
    LOG(Error) << L"CppWebViewBridge::Execute, refused " << name << L" from host " << refused_host;
    return 0;
  }
  // Run outside the lock: a handler may register functions or call the page.
  if (handler) handler(args, count, result);
  return 0;
}

void CppWebViewBridge::FreeResult(wchar_t* result) { delete[] result; }

// ---- JsWebViewBridge ----

bool JsWebViewBridge::Init() {
  LOG(Debug) << L"JsInterfaceBridge Init";
  return true;
}

void JsWebViewBridge::SetView(IWebViewEx* view) { DetachView(view); }

IWebViewEx* JsWebViewBridge::DetachView(IWebViewEx* next) {
  std::unique_lock<std::mutex> guard(lock_);
  IWebViewEx* old = view_;
  view_ = next;
  // Calls that began on the old view may still be inside it. New calls see
  // the next view; with the view cleared (the usual case) none begin.
  if (old && old != next) idle_.wait(guard, [this] { return calls_ == 0; });
  return old;
}

bool JsWebViewBridge::ExecScript(const wchar_t* name, const wchar_t** args, int count,
                                 ResultCallback callback) {
  IWebViewEx* view;
  {
    std::lock_guard<std::mutex> guard(lock_);
    view = view_;
    if (!view || !name) return false;
    ++calls_;
  }
  LOG(Debug) << L"ExecScript,fun_name: " << name << L" arg:"
             << ((count > 0 && args && args[0]) ? args[0] : L"(null)");
  const int id = view->CallPageFunction(name, this, args, count);
  std::wstring early;
  bool answered = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = early_results_.find(id); it != early_results_.end()) {
      early = std::move(it->second);
      early_results_.erase(it);
      answered = true;
    } else if (callback && id > 0) {
      callbacks_[id] = std::move(callback);
    }
    if (--calls_ == 0) {
      early_results_.clear();  // every call under way has taken its own
      idle_.notify_all();
    }
  }
  if (answered && callback) callback(early.c_str());
  return id > 0;
}

bool JsWebViewBridge::Uninit() {
  IWebViewEx* view = DetachView(nullptr);
  {
    std::lock_guard<std::mutex> guard(lock_);
    callbacks_.clear();
  }
  if (view) view->ClearCallbacks();
  return true;
}

void JsWebViewBridge::OnExecuteCallback(int call_id, int result_code, const wchar_t* result) {
  LOG(Debug) << L"OnExecuteCallback,dwResultCode: <<" << result_code;
  if (result_code != 0) return;
  ResultCallback callback;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = callbacks_.find(call_id);
    if (it == callbacks_.end()) {
      // Its call may not have learnt its id yet.
      if (calls_ > 0 && early_results_.size() < kMaxEarlyResults) early_results_[call_id] = result ? result : L"";
      return;
    }
    // A result arrives once; the entry is not needed after it.
    callback = std::move(it->second);
    callbacks_.erase(it);
  }
  if (callback) callback(result);
}
