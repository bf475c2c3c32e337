#include "web/js_web_view_bridge.h"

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

int CppWebViewBridge::Execute(const wchar_t* name, const wchar_t** args, int count, wchar_t** result) {
  if (!name) return 1;
  Handler handler;
  bool allowed;
  std::wstring refused_host;
  {
    _BaseModule::CAutoLocker guard(lock_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return 1;
    allowed = trusted_.Allows(page_url_, &refused_host);
    if (allowed) handler = it->second;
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
  std::lock_guard<std::mutex> guard(lock_);
  if (--calls_ == 0) idle_.notify_all();
  if (callback && id > 0) callbacks_[id] = std::move(callback);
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
    if (it == callbacks_.end()) return;
    // A result arrives once; the entry is not needed after it.
    callback = std::move(it->second);
    callbacks_.erase(it);
  }
  if (callback) callback(result);
}
