// A browser window whose pages may call the client: it registers the
// native functions "InvokeCpp" (answered at once) and "AsyncInvokeCpp"
// (answered later through the page function "OnAsyncInvokeJS", from a
// worker of its own pool) and notifies the page through "OnInvokeJS".
#pragma once

#include <memory>
#include <string>

#include "base/thread_pool.h"
#include "web/web_browser_base.h"

class WebBrowserLogicBase : public WebBrowserBase {
 public:
  WebBrowserLogicBase();
  ~WebBrowserLogicBase() override;

  using WebBrowserBase::OnViewCreated;
  bool Init() override;
  // Registers the two native functions with the native bridge.
  void OnViewCreated(ZovWebView::IWebViewEx* view) override;

  // Calls the page's "OnInvokeJS" with |text|; false without a view.
  bool NotifyPage(const std::wstring& text);

 private:
  void InvokeCpp(const wchar_t** args, int count, wchar_t** result);
  void AsyncInvokeCpp(const wchar_t** args, int count);

  // Declared last: destroyed first, running its queued calls while the
  // bridges still exist.
  std::unique_ptr<base::ThreadPool> pool_;
};
