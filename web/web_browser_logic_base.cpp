/*
 * Connects page script to the client in both directions. A synchronous call runs the command
 * handler on the calling thread and returns the reply in a buffer; an asynchronous one is copied
 * into a pool task that answers through the script bridge. Both use command_handler_, so it must
 * cope with being run from different threads.
 */
#include "web/web_browser_logic_base.h"

#include <cstring>
#include <stdexcept>

#include "base/logging.h"

WebBrowserLogicBase::WebBrowserLogicBase() : pool_(std::make_unique<base::ThreadPool>()) {}

WebBrowserLogicBase::~WebBrowserLogicBase() = default;

bool WebBrowserLogicBase::Init() {
  WebBrowserBase::Init();
  return true;
}

void WebBrowserLogicBase::OnViewCreated(ZovWebView::IWebViewEx*) {
  cpp_bridge_.RegisterFunction(L"InvokeCpp", [this](const wchar_t** args, int count, wchar_t** result) {
    InvokeCpp(args, count, result);
  });
  cpp_bridge_.RegisterFunction(L"AsyncInvokeCpp", [this](const wchar_t** args, int count, wchar_t**) {
    AsyncInvokeCpp(args, count);
  });
}

bool WebBrowserLogicBase::NotifyPage(const std::wstring& text) {
  const wchar_t* args[] = {text.c_str()};
  return js_bridge_.ExecScript(L"OnInvokeJS", args, 1);
}

void WebBrowserLogicBase::InvokeCpp(const wchar_t** args, int count, wchar_t** result) {
  std::wstring reply;
  if (command_handler_) command_handler_(args, count, reply);
  // An empty reply leaves *result as the engine passed it, so there is no buffer to give back.
  if (reply.empty() || !result) return;
  // The engine gives the buffer back through FreeResult (delete[]).
  const size_t n = reply.size();
  // The text ends in two terminators: for "ok", n is 2, four characters are allocated, the copy
  // fills 0 to 2 and index 3 is set below.
  wchar_t* buffer = new wchar_t[n + 2];
  std::memcpy(buffer, reply.c_str(), (n + 1) * sizeof(wchar_t));
  buffer[n + 1] = L'\0';
  *result = buffer;
}

void WebBrowserLogicBase::AsyncInvokeCpp(const wchar_t** args, int count) {
  if (count != 2 || !args) {
    LOG(Error) << L"Param error";
    return;
  }
  // Copied because the engine owns the arguments and the task may run after this call has
  // returned; a null becomes empty text.
  std::wstring key = args[0] ? args[0] : L"";
  std::wstring request = args[1] ? args[1] : L"";
  try {
    // The engine calls from the UI thread: a flood of calls is refused, never
    // waited out.
    const bool queued = pool_
                            ->try_enqueue([this, key = std::move(key), request = std::move(request)] {
                              const wchar_t* handler_args[] = {request.c_str()};
                              std::wstring reply;
                              if (command_handler_) command_handler_(handler_args, 1, reply);
                              // The key goes back unchanged, so the page can match the answer to
                              // its call.
                              const wchar_t* page_args[] = {key.c_str(), reply.c_str()};
                              js_bridge_.ExecScript(L"OnAsyncInvokeJS", page_args, 2);
                            })
                            .has_value();
    if (!queued) {
      LOG(Error) << L"AsyncInvokeCpp, queue full, call refused";
    }
  } catch (const std::exception&) {
    // The pool is stopping with its window: the call goes unanswered.
  }
}
