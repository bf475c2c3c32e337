// The two halves of the page bridge. CppWebViewBridge holds the native
// functions a page can call ("InvokeCpp", "AsyncInvokeCpp"); JsWebViewBridge
// calls global page functions ("OnInvokeJS", "OnAsyncInvokeJS"). Both are
// owned by a WebBrowserBase, attached to its view when the engine reports it
// created and detached in Uninit. Registration, attach and detach happen on
// the UI thread; the engine's calls into the bridges and ExecScript may come
// from any thread, so every field is read under the bridge's lock and no
// handler or engine call runs while it is held. A view a worker is calling
// stays attached until the call returns: detaching waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/lock.h"
#include "web/page_origin.h"
#include "web/webview_interface.h"

class CppWebViewBridge : public ZovWebView::IWebViewExecuteFunction {
 public:
  // (arguments, count, out result buffer). A handler that answers allocates
  // the buffer with new wchar_t[]; the engine gives it back through FreeResult.
  using Handler = std::function<void(const wchar_t** args, int count, wchar_t** result)>;

  CppWebViewBridge() = default;
  ~CppWebViewBridge() = default;
  CppWebViewBridge(const CppWebViewBridge&) = delete;
  CppWebViewBridge& operator=(const CppWebViewBridge&) = delete;

  bool Init() { return true; }
  void SetView(ZovWebView::IWebViewEx* view);
  // Stores or replaces |handler| under |name| (case-sensitive) and announces
  // the name to the engine when a view is attached; a name stored without a
  // view is not announced later.
  void RegisterFunction(const std::wstring& name, Handler handler);
  // Detaches from the engine (UnregisterFunctions(0)), forgets every handler
  // and the view. True.
  bool Uninit();

  // Only the game's own top-level page may run a command: the origin of the
  // calling document (the engine's "caller_url" during the call; the address
  // last recorded with SetPageUrl for an engine without it) must be one of
  // |origins|, and a call the engine marks as not from the top frame
  // ("caller_frame" 0) is refused. Without any trusted origin every call is
  // refused.
  void SetTrustedOrigins(web::TrustedOrigins origins);
  // The view's current top-level address, as the engine last reported it.
  void SetPageUrl(const std::wstring& url);
  std::wstring GetPageUrl() const;

  // IWebViewExecuteFunction: 1 for an unknown name; 0 otherwise, with the
  // handler run only for a trusted caller (a refused one gets no reply and
  // one Error record naming its host).
  int Execute(const wchar_t* name, const wchar_t** args, int count, wchar_t** result) override;
  void FreeResult(wchar_t* result) override;
  void OnFunctionRemoved(const wchar_t* /*name*/) override {}

 private:
  struct Caller {
    bool known = false;  // the engine named the calling document
    bool top = false;    // ... and it is the view's top frame
    std::wstring url;
  };
  // Asks |view| for the document making the current call; on the engine's
  // calling thread, inside Execute.
  static Caller CallerOf(ZovWebView::IWebViewEx* view);

  mutable _BaseModule::CCriticalSection lock_;
  ZovWebView::IWebViewEx* view_ = nullptr;
  std::map<std::wstring, Handler> handlers_;
  web::TrustedOrigins trusted_;
  std::wstring page_url_;
};

class JsWebViewBridge : public ZovWebView::IWebViewExecuteCallback {
 public:
  // Receives the page function's result.
  using ResultCallback = std::function<void(const wchar_t* result)>;

  JsWebViewBridge() = default;
  ~JsWebViewBridge() = default;
  JsWebViewBridge(const JsWebViewBridge&) = delete;
  JsWebViewBridge& operator=(const JsWebViewBridge&) = delete;

  bool Init();
  // Replacing or clearing the view waits for the calls still made on the
  // old one: its holder releases it right after. UI thread.
  void SetView(ZovWebView::IWebViewEx* view);
  // Calls the global page function |name| with |count| string arguments.
  // False without a view or a name, or when the engine gives no call id.
  // Safe from any thread.
  bool ExecScript(const wchar_t* name, const wchar_t** args, int count, ResultCallback callback = nullptr);
  // Clears the engine's pending callbacks, the stored ones and the view
  // (waiting like SetView). True.
  bool Uninit();

  void OnExecuteCallback(int call_id, int result_code, const wchar_t* result) override;
  void OnCallbackDropped(int /*call_id*/) override {}

 private:
  // Forgets the view; returns it once no call made on it is still running.
  ZovWebView::IWebViewEx* DetachView(ZovWebView::IWebViewEx* next);

  std::mutex lock_;
  // Signalled when the last running call returns.
  std::condition_variable idle_;
  ZovWebView::IWebViewEx* view_ = nullptr;
  // Engine calls running outside the lock on the current view.
  int calls_ = 0;
  std::map<int, ResultCallback> callbacks_;
  // Results that came before their call's id was known: the engine may
  // answer on another thread before CallPageFunction returns. Kept only
  // while a call is under way, and bounded.
  std::map<int, std::wstring> early_results_;
  static constexpr size_t kMaxEarlyResults = 64;
};
