// Stand-in engine: every view is a page of a Chromium that the engine starts
// and drives over the DevTools protocol. The page has a browser window of its
// own, put into the X window behind the view's top-level window at the
// view's place: the browser draws there itself and takes the pointer and
// the keyboard there (whatever input reaches the view's own child window is
// forwarded to the page). Where that cannot be, the page is drawn off the
// screen and its frames are painted into the view's child window.
//
// Threads: the caller's UI thread owns the windows and receives every
// listener event (posted to the view's window, never inside the caller's own
// call); one reader thread per browser parses the protocol and only hands work
// on; per view, one worker runs set-up and page-function calls, and one
// decodes frames. Nothing waits for the page on the UI thread (only a view's
// window leaving a top-level window that goes waits, briefly, for that).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "outside/webview/chromium_browser.h"
#include "outside/webview/browser_host.h"
#include "outside/webview/devtools_wire.h"
#include "outside/webview/page_callers.h"
#include "web/webview_interface.h"

namespace {

using namespace ZovWebView;
using webview_engine::ChromiumBrowser;
using webview_engine::Log;
using webview_engine::Utf8ToWide;
using webview_engine::WideToUtf8;

constexpr wchar_t kRootClass[] = L"NqChromiumView";
// The inner chain a Chromium engine's host window has; the client looks its
// focus target up by these class names.
constexpr wchar_t kBrowserClass[] = L"CefBrowserWindow";
constexpr wchar_t kWidgetClass[] = L"Chrome_widgetWin_0";
constexpr UINT kMsgRun = WM_APP + 7;
// Bounds of what outside input can queue.
constexpr size_t kMaxWaitingCalls = 64;
constexpr size_t kMaxEvents = 4096;
constexpr size_t kMaxPending = 256;  // calls and cookies before the page is there
// A page that gives no answer this long is taken as hung; one lost again
// this soon after a recovery gets the error page.
constexpr unsigned kHangTimeoutMs = 5000;
constexpr auto kRecoveryWindow = std::chrono::seconds(30);
// A main document whose server gives no answer this long gets our error page.
constexpr auto kLoadTimeout = std::chrono::seconds(15);

HMODULE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Views leave threads behind that finish after them, so the library stays
// loaded for the rest of the process once it has made a view.
void PinModule() {
  static const bool pinned = [] {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                reinterpret_cast<LPCWSTR>(&PinModule), &module) != FALSE;
  }();
  (void)pinned;
}

// A thread running posted tasks in order. It is detached: a task may hold the
// last reference to its owner, and nobody ever waits for a task in a call of
// the client's.
class SerialWorker {
 public:
  static constexpr size_t kMaxTasks = 1024;

  SerialWorker() : state_(std::make_shared<State>()) {
    std::thread([state = state_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(state->mutex);
          state->wake.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
          if (state->stop) return;
          task = std::move(state->tasks.front());
          state->tasks.pop_front();
        }
        try {
          task();
        } catch (const std::exception& e) {
          Log("a task failed: %s", e.what());
        }
      }
    }).detach();
  }
  ~SerialWorker() { Stop(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // False when stopped, or when |limit| tasks already wait.
  bool Post(std::function<void()> task, size_t limit = kMaxTasks) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stop || state_->tasks.size() >= limit) return false;
    state_->tasks.push_back(std::move(task));
    state_->wake.notify_one();
    return true;
  }
  // Drops what has not started; the running task finishes on its own.
  void Stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->stop = true;
      dropped.swap(state_->tasks);
      state_->wake.notify_one();
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
  };
  std::shared_ptr<State> state_;
};

// Keeps a browser for its views and its host; the last holder closes it.
// A browser that went away is replaced by a new one, once, whichever of its
// views notices first.
class BrowserLease {
 public:
  ~BrowserLease() { Current()->Shutdown(); }

  std::shared_ptr<ChromiumBrowser> Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_;
  }
  std::shared_ptr<ChromiumBrowser> Replace(const std::shared_ptr<ChromiumBrowser>& gone) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (browser_ == gone) {
      browser_->Shutdown();
      browser_ = std::make_shared<ChromiumBrowser>();
    }
    return browser_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<ChromiumBrowser> browser_ = std::make_shared<ChromiumBrowser>();
};

class ChromiumView final : public IWebViewEx,
                           public webview_engine::SessionSink,
                           public std::enable_shared_from_this<ChromiumView> {
 public:
  static ChromiumView* Create(HWND parent, const RECT& rect, std::shared_ptr<BrowserLease> lease,
                              const wchar_t* command, std::function<void()> on_release) {
    if (!RegisterClasses() || !::IsWindow(parent)) return nullptr;
    PinModule();
    auto view = std::shared_ptr<ChromiumView>(new ChromiumView(std::move(lease), std::move(on_release)));
    if (command) view->ApplyStartArguments(command);
    const int width = std::max<LONG>(rect.right - rect.left, 1), height = std::max<LONG>(rect.bottom - rect.top, 1);
    // The browser draws the page in a window of its own above the view;
    // Wine puts a parent's painting over such windows too, so the parent
    // must not paint where its children are.
    const LONG_PTR parent_style = ::GetWindowLongPtrW(parent, GWL_STYLE);
    if (!(parent_style & WS_CLIPCHILDREN)) ::SetWindowLongPtrW(parent, GWL_STYLE, parent_style | WS_CLIPCHILDREN);
    view->root_ = ::CreateWindowExW(0, kRootClass, L"", WS_CHILD | WS_CLIPCHILDREN, rect.left, rect.top, width,
                                    height, parent, nullptr, ThisModule(), view.get());
    if (!view->root_) return nullptr;
    view->middle_ = ::CreateWindowExW(0, kBrowserClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                                      height, view->root_, nullptr, ThisModule(), view.get());
    view->widget_ = ::CreateWindowExW(0, kWidgetClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                      view->middle_, nullptr, ThisModule(), view.get());
    if (!view->middle_ || !view->widget_) {
      ::DestroyWindow(view->root_);
      return nullptr;
    }
    view->width_ = width;
    view->height_ = height;
    view->self_ = view;
    // An ancestor's move or hide tells the view nothing: it looks.
    ::SetTimer(view->root_, kPlaceTimer, 100, nullptr);
    return view.get();
  }

  // IWebView
  int GetEngineKind() override { return kEngineChromium; }

  void SetListener(IWebViewListener* listener) override {
    listener_ = listener;
    if (!listener || started_) return;
    started_ = true;
    auto self = shared_from_this();
    tasks_.Post([self] { self->StartPage(); });
  }

  void Detach(int) override {
    listener_ = nullptr;
    advance_listener_ = nullptr;
  }

  bool SetCookie(const wchar_t* url, const wchar_t* cookies) override {
    if (!url || !cookies) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_cookies_.size() >= kMaxPending) return false;
    pending_cookies_.emplace_back(WideToUtf8(url), WideToUtf8(cookies));
    if (page_ready_) FlushCookiesLocked(nullptr);
    return true;
  }

  bool Navigate(const wchar_t* url, const wchar_t* cookies) override {
    if (!url || !*url) return false;
    std::string target = WideToUtf8(url);
    std::lock_guard<std::mutex> lock(mutex_);
    if (cookies && *cookies && pending_cookies_.size() < kMaxPending) {
      pending_cookies_.emplace_back(target, WideToUtf8(cookies));
    }
    // Held while the view is not announced yet, or while the creation
    // callback runs: the page must see what that callback registers.
    if (!announced_ || in_created_callback_) {
      pending_navigation_ = target;
      return true;
    }
    NavigateLocked(target);
    return true;
  }

  void Show(bool show) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      visible_ = show;
      UpdateScreencastLocked();
    }
    if (root_) ::ShowWindow(root_, show ? SW_SHOWNA : SW_HIDE);
    UpdatePlace();
  }

  void Move(const RECT* rect) override {
    if (!rect || !root_) return;
    const int width = std::max<LONG>(rect->right - rect->left, 1), height = std::max<LONG>(rect->bottom - rect->top, 1);
    ::SetWindowPos(root_, nullptr, rect->left, rect->top, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    UpdatePlace();
    std::lock_guard<std::mutex> lock(mutex_);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    refreshes_left_ = kMaxRefreshes;
    if (page_ready_) {
      SendMetricsLocked();
      if (screencasting_) {
        // Chromium keeps the size of a running screencast: restart it.
        browser()->Send("Page.stopScreencast", Json::Value(Json::objectValue), session_id_);
        screencasting_ = false;
        UpdateScreencastLocked();
      }
    }
  }

  void Release() override {
    released_ = true;
    listener_ = nullptr;
    advance_listener_ = nullptr;
    tasks_.Stop();
    frames_.Stop();
    std::string target, session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target = target_id_;
      session = session_id_;
      events_.clear();
    }
    ReleaseOwnWindow();
    if (!session.empty() || !target.empty()) browser()->ClosePage(target, session);
    if (root_) ::DestroyWindow(root_);
    if (on_release_) on_release_();
    lease_.reset();
    std::shared_ptr<ChromiumView> last = std::move(self_);  // may end the object here
  }

  void SetFlag(bool flag) override { flag_ = flag; }
  void Reload() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_ready_) browser()->Send("Page.reload", Json::Value(Json::objectValue), session_id_);
  }

  // IWebViewEx
  void SetAdvanceListener(IWebViewAdvanceListener* listener) override { advance_listener_ = listener; }

  int GetAttribute(const wchar_t* name, void* buffer, int* size) override {
    const int caller = webview_engine::CallerAttribute(name, buffer, size);
    if (caller != webview_engine::kNotCallerAttribute) return caller;
    if (!name || !buffer || !size || *size < 4) return -1;
    const std::wstring key(name);
    LONG value = 0;
    if (key == L"root_window" && root_) {
      // Window handles fit in 32 bits on every Windows, also in 64-bit processes.
      value = HandleToLong(root_);
    } else if (key == L"browser_pid" && browser()->browser_pid() != 0) {
      value = static_cast<LONG>(browser()->browser_pid());
    } else if (key == L"stray_pages") {
      value = browser()->StrayPages();
    } else {
      return -1;
    }
    ::CopyMemory(buffer, &value, 4);
    *size = 4;
    return 4;
  }

  int SetAttribute(const wchar_t* name, const wchar_t* value, int) override {
    if (!name || std::wstring(name) != L"special_command" || !value) return -1;
    ApplyStartArguments(value);
    return 0;
  }

  int CallPageFunction(const wchar_t* name, IWebViewExecuteCallback* callback, const wchar_t** args,
                       int count) override {
    if (!name || !*name || count < 0 || (count > 0 && !args)) return -1;
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) values.push_back(args[i] ? WideToUtf8(args[i]) : std::string());
    PageCall call{next_call_id_++, callback_generation_, callback,
                  devtools::CallExpression(WideToUtf8(name), values)};
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_ready_) {
      SendPageCallLocked(call);
    } else if (pending_calls_.size() < kMaxPending) {
      pending_calls_.push_back(call);
    } else {
      return -1;
    }
    return call.id;
  }

  int ExecuteScript(const wchar_t* script) override {
    if (!script) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_ready_) return -1;
    Json::Value params(Json::objectValue);
    params["expression"] = WideToUtf8(script);
    return browser()->Send("Runtime.evaluate", params, session_id_) > 0 ? 0 : -1;
  }

  void ClearCallbacks() override { ++callback_generation_; }

  int RegisterFunction(const wchar_t* name, IWebViewExecuteFunction* function) override {
    if (!name || !*name || !function) return -1;
    const std::string key = WideToUtf8(name);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = functions_.count(key) != 0;
    functions_[key] = function;
    if (page_ready_ && !known) AddFunctionScriptLocked(key);
    return 0;
  }

  void UnregisterFunctions(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : functions_) {
      if (!page_ready_) break;
      Json::Value remove(Json::objectValue);
      remove["expression"] = devtools::RemoveFunctionScript(entry.first);
      browser()->Send("Runtime.evaluate", remove, session_id_);
    }
    for (auto& entry : script_ids_) {
      Json::Value params(Json::objectValue);
      params["identifier"] = entry.second;
      if (page_ready_) browser()->Send("Page.removeScriptToEvaluateOnNewDocument", params, session_id_);
    }
    functions_.clear();
    script_ids_.clear();
  }

  // SessionSink, on the reader thread.
  void OnProtocolEvent(const devtools::Message& message) override {
    if (released_) return;
    const std::string& method = message.method;
    const Json::Value& params = message.params;
    page_frames_.OnEvent(method, params);
    if (method == "Page.screencastFrame") {
      const Json::Value& metadata = params["metadata"];
      OnFrame(params["data"].asString(), params["sessionId"].asInt(),
              static_cast<int>(std::lround(metadata["deviceWidth"].asDouble())),
              static_cast<int>(std::lround(metadata["deviceHeight"].asDouble())));
    } else if (method == "Fetch.requestPaused") {
      if (params.isMember("responseStatusCode") || params.isMember("responseErrorReason")) {
        OnDocumentResponse(params);
        return;
      }
      if (params["resourceType"].asString() == "Document" &&
          params["request"]["url"].asString().find(devtools::kCallPath) == std::string::npos) {
        OnDocumentRequest(params);
        return;
      }
      // A call's body is bounded: one over the limit is refused unread (the
      // reader dropped a message too large to hold; Chromium sends the body
      // whole inside the message, twice).
      const Json::Value& request = params["request"];
      if (message.oversized || request["postData"].asString().size() > devtools::kMaxCallBody) {
        Log("view %p: refused a page call of more than %zu bytes", static_cast<void*>(this), devtools::kMaxCallBody);
        RefuseRequest(params["requestId"].asString(), 413);
        return;
      }
      // The caller is the document its frame holds now, before later
      // events of this reader thread can move the frame on.
      auto self = shared_from_this();
      webview_engine::PageCaller caller = page_frames_.CallerOf(params);
      ++calls_busy_;
      if (!calls_.Post([self, params, caller] {
            self->RunPageCall(params, caller);
            --self->calls_busy_;
          }, kMaxWaitingCalls)) {
        --calls_busy_;
        Log("view %p: too many page calls waiting; one refused", static_cast<void*>(this));
        RefuseRequest(params["requestId"].asString(), 503);
      }
    } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
      std::lock_guard<std::mutex> lock(mutex_);
      if (params["frameId"].asString() == target_id_) {
        load_started_ = method == "Page.frameStartedLoading" ? std::chrono::steady_clock::now()
                                                             : std::chrono::steady_clock::time_point{};
      }
    } else if (method == "Page.frameNavigated") {
      if (params["frame"]["parentId"].isNull() && PageReady()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          current_url_ = params["frame"]["url"].asString();
          load_started_ = {};
        }
        // A document that commits while the view is being resized may come
        // up with the size from before; it is given the view's size again.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (page_ready_) SendMetricsLocked();
        }
        PostUrlChanged(params["frame"]["url"].asString());
      }
    } else if (method == "Page.navigatedWithinDocument") {
      if (params["frameId"].asString() == target_id()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          current_url_ = params["url"].asString();
        }
        PostUrlChanged(params["url"].asString());
      }
    } else if (method == "Page.loadEventFired") {
      // The first document of a window of its own is ours, not the view's.
      if (!PageReady()) return;
      bool casting = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        casting = screencasting_;
      }
      if (casting) CaptureFrame(session_id_copy());
      PostEvent([](ChromiumView* view, IWebViewListener* listener) { listener->OnDocumentReady(view); });
    } else if (method == "Page.windowOpen") {
      const std::wstring url = Utf8ToWide(params["url"].asString());
      PostEvent([url](ChromiumView* view, IWebViewListener* listener) { listener->OnNewView(view, url.c_str()); });
    } else if (method == "Page.javascriptDialogOpening") {
      AnswerDialog(params);
    } else if (method == "Inspector.targetCrashed") {
      Recover("its renderer crashed");
    }
  }

  // The page or the whole browser went away: the view gets a new page (in a
  // new browser when needed) at its address; the client is not told.
  void OnSessionLost() override {
    bool ready = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready = announced_ || page_ready_;
    }
    if (ready) {
      Recover("its page went away");
      return;
    }
    ReportClosing();
  }

  // The view cannot have a page at all (no browser would start).
  void ReportClosing() {
    if (released_ || closing_reported_.exchange(true)) return;
    Log("view %p: the page went away", static_cast<void*>(this));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      page_ready_ = false;
    }
    PostEvent([](ChromiumView* view, IWebViewListener* listener) { listener->OnViewClosing(view); });
  }

 private:
  struct PageCall {
    int id;
    unsigned generation;
    IWebViewExecuteCallback* callback;
    std::string expression;
  };

  ChromiumView(std::shared_ptr<BrowserLease> lease, std::function<void()> on_release)
      : lease_(std::move(lease)), browser_(lease_->Current()), on_release_(std::move(on_release)) {}

  std::shared_ptr<ChromiumBrowser> browser() {
    std::lock_guard<std::mutex> lock(browser_mutex_);
    return browser_;
  }

  std::string target_id() {
    std::lock_guard<std::mutex> lock(mutex_);
    return target_id_;
  }

  bool PageReady() {
    std::lock_guard<std::mutex> lock(mutex_);
    return page_ready_;
  }

  void ApplyStartArguments(const std::wstring& text) {
    const devtools::StartArguments args = devtools::ParseStartArguments(WideToUtf8(text));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!args.user_agent.empty()) user_agent_ = args.user_agent;
    if (!args.cache_path.empty()) profile_ = Utf8ToWide(args.cache_path);
    if (!args.log_file.empty()) webview_engine::SetLogFile(Utf8ToWide(args.log_file));
  }

  // Worker: Chromium, the page target and its domains, then the announcement.
  void StartPage() {
    if (!SetUpPage()) {
      Log("view %p: no page (see the messages above)", static_cast<void*>(this));
      ReportClosing();
      return;
    }
    PostEvent([](ChromiumView* view, IWebViewListener* listener) { view->AnnounceCreated(listener); });
    StartWatch();
  }

  // Worker: a browser (started when needed), a page target with its domains,
  // and what the view has given it so far.
  bool SetUpPage() {
    std::wstring profile;
    std::string user_agent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      profile = profile_;
      user_agent = user_agent_;
    }
    std::string target, session;
    if (released_) return false;
    const std::shared_ptr<ChromiumBrowser> browser = this->browser();
    webview_engine::ViewPlace place;
    const bool placed = CurrentPlace(&place);
    uint64_t window = 0;
    if (!browser->EnsureStarted(profile, user_agent) ||
        !browser->OpenPage(std::static_pointer_cast<SessionSink>(shared_from_this()), placed ? &place : nullptr,
                           &target, &session, &window)) {
      return false;
    }
    devtools::Message answer;
    Json::Value fetch(Json::objectValue);
    Json::Value pattern(Json::objectValue);
    pattern["urlPattern"] = std::string("*") + devtools::kCallPath + "*";
    pattern["requestStage"] = "Request";
    fetch["patterns"].append(pattern);
    // Documents are seen with their answer: one that failed gets our page.
    Json::Value documents(Json::objectValue);
    documents["urlPattern"] = "*";
    documents["resourceType"] = "Document";
    documents["requestStage"] = "Response";
    fetch["patterns"].append(documents);
    // And before they go out, so that a load that timed out can be given our
    // page at once.
    documents["requestStage"] = "Request";
    fetch["patterns"].append(documents);
    Json::Value focus(Json::objectValue);
    focus["enabled"] = true;
    std::vector<std::pair<std::string, Json::Value>> setup = {
        {"Page.enable", Json::Value(Json::objectValue)},
        {"Fetch.enable", fetch},
        {"Emulation.setFocusEmulationEnabled", focus},
    };
    if (!browser->CallAll(setup, session, &answer)) {
      Log("view %p: page set-up failed: %s", static_cast<void*>(this), answer.error.c_str());
      browser->ClosePage(target, session);
      return false;
    }
    if (window && !WaitForFirstDocument(browser, session)) {
      browser->ClosePage(target, session);
      return false;
    }
    if (!user_agent.empty()) {
      // A session's commands are handled in order: the agent is in place
      // before the first navigation, without waiting for its answer.
      Json::Value agent(Json::objectValue);
      agent["userAgent"] = user_agent;
      browser->Send("Emulation.setUserAgentOverride", agent, session);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target_id_ = target;
      session_id_ = session;
      window_ = window;
      placed_ = place;
      page_ready_ = true;
      screencasting_ = false;
      script_ids_.clear();
      SendMetricsLocked();
      for (auto& entry : functions_) AddFunctionScriptLocked(entry.first);
      FlushCookiesLocked(nullptr);
      for (const PageCall& call : pending_calls_) SendPageCallLocked(call);
      pending_calls_.clear();
      UpdateScreencastLocked();
    }
    if (released_) {  // released while the page was being made: Release saw none
      browser->ClosePage(target, session);
      return false;
    }
    // The view may have moved while its window was on its way.
    if (window) PostTask([](ChromiumView* view) { view->UpdatePlace(); });
    Log("view %p: page %s ready%s", static_cast<void*>(this), target.c_str(),
        window ? ", drawn in a window of its own" : "");
    return true;
  }

  // Any thread: the page crashed, hung or went with its browser. The view's
  // address is loaded again in a new page, once; a second loss soon after
  // shows our error page there instead (which goes on retrying).
  void Recover(const char* why) {
    if (released_) return;
    std::string target, session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (recovering_) return;
      recovering_ = true;
      page_ready_ = false;
      target.swap(target_id_);
      session.swap(session_id_);
      window_ = 0;
      const auto now = std::chrono::steady_clock::now();
      force_error_page_ = last_recovery_.time_since_epoch().count() != 0 && now - last_recovery_ < kRecoveryWindow;
      last_recovery_ = now;
    }
    Log("view %p: %s; its page is made again", static_cast<void*>(this), why);
    auto self = shared_from_this();
    tasks_.Post([self, target, session] { self->Rebuild(target, session); });
  }

  // Worker.
  void Rebuild(const std::string& old_target, const std::string& old_session) {
    std::shared_ptr<ChromiumBrowser> browser = this->browser();
    if (browser->running()) browser->ClosePage(old_target, old_session);
    for (int attempt = 0; !released_; ++attempt) {
      browser = this->browser();
      if (!browser->running()) {
        browser = lease_->Replace(browser);
        std::lock_guard<std::mutex> lock(browser_mutex_);
        browser_ = browser;
      }
      if (SetUpPage()) break;
      // A browser that will not come back is tried again, less and less often.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(devtools::RetryDelaySeconds(attempt));
      while (!released_ && std::chrono::steady_clock::now() < until) ::Sleep(100);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    recovering_ = false;
    if (released_) return;
    const std::string url = !current_url_.empty() ? current_url_ : pending_navigation_;
    pending_navigation_.clear();
    if (!url.empty() && url != "about:blank") NavigateLocked(url);
  }

  // A thread of the view's own that asks the page for a sign of life: one
  // that gives none for a while is taken as hung. A page that waits for one
  // of our native functions or a dialog is not asked.
  void StartWatch() {
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    std::thread([weak] {
      for (;;) {
        ::Sleep(1000);
        auto self = weak.lock();
        if (!self || self->released_) return;
        self->CheckLoadTime();
        self->CheckAlive();
      }
    }).detach();
  }

  void CheckAlive() {
    std::string session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A document on its way is watched by the load time-out instead.
      if (!page_ready_ || recovering_ || dialogs_open_ > 0 || load_started_.time_since_epoch().count() != 0) return;
      session = session_id_;
    }
    if (calls_busy_ > 0) return;
    const std::shared_ptr<ChromiumBrowser> browser = this->browser();
    if (!browser->running()) return;  // the link's end reports that
    Json::Value ping(Json::objectValue);
    ping["expression"] = "1";
    devtools::Message answer;
    const bool answered = browser->Call("Runtime.evaluate", ping, session, &answer, kHangTimeoutMs);
    if (answered || answer.error.rfind("no answer", 0) != 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session != session_id_ || dialogs_open_ > 0 || load_started_.time_since_epoch().count() != 0) return;
    }
    if (calls_busy_ > 0 || !browser->running() || browser->ReceivingLargeMessage()) return;
    Recover("its page gave no answer for 5 s");
  }

  // Reader thread: a main document's answer. One that failed (no
  // connection, an error of the server) is replaced by our error page at the
  // same address; the page retries by itself.
  void OnDocumentResponse(const Json::Value& params) {
    const std::string request_id = params["requestId"].asString();
    const int status = params["responseStatusCode"].asInt();
    const bool failed = params.isMember("responseErrorReason") || status >= 500;
    Json::Value answer(Json::objectValue);
    answer["requestId"] = request_id;
    std::string session;
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      session = session_id_;
      const bool main = params["frameId"].asString() == target_id_;
      if (main) load_started_ = {};
      if (!main || (!failed && !force_error_page_)) {
        if (main) load_failures_ = 0;
        browser()->Send("Fetch.continueRequest", answer, session);
        return;
      }
      force_error_page_ = false;
      delay = devtools::RetryDelaySeconds(load_failures_++);
    }
    const std::string url = params["request"]["url"].asString();
    Log("view %p: %s could not be loaded (%s %d); retry in %d s", static_cast<void*>(this), url.c_str(),
        params["responseErrorReason"].asString().c_str(), status, delay);
    Fulfill(request_id, 200, "text/html; charset=utf-8",
            devtools::ErrorPage(devtools::HostOf(url), delay), session);
  }

  // Reader thread: a document about to be requested. It goes out, unless the
  // view's last load timed out: then our page is the answer, at once.
  void OnDocumentRequest(const Json::Value& params) {
    bool error_page = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool main = params["frameId"].asString() == target_id_;
      if (main) loading_url_ = params["request"]["url"].asString();
      error_page = load_timed_out_ && main;
      load_timed_out_ = false;
    }
    if (error_page) {
      Json::Value response = params;
      response.removeMember("responseStatusCode");
      response["responseErrorReason"] = "TimedOut";
      {
        std::lock_guard<std::mutex> lock(mutex_);
        force_error_page_ = true;
      }
      OnDocumentResponse(response);
      return;
    }
    Json::Value answer(Json::objectValue);
    answer["requestId"] = params["requestId"].asString();
    browser()->Send("Fetch.continueRequest", answer, session_id_copy());
  }

  // Watch thread: a main document without an answer for this long timed out.
  void CheckLoadTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_ready_ || load_started_.time_since_epoch().count() == 0 ||
        std::chrono::steady_clock::now() - load_started_ < kLoadTimeout) {
      return;
    }
    load_started_ = {};
    load_timed_out_ = true;
    const std::string url = loading_url_.empty() ? current_url_ : loading_url_;
    Log("view %p: %s gave no answer in time", static_cast<void*>(this), url.c_str());
    browser()->Send("Page.stopLoading", Json::Value(Json::objectValue), session_id_);
    Json::Value params(Json::objectValue);
    params["url"] = url;
    browser()->Send("Page.navigate", params, session_id_);
  }

  // Answers a paused request with |body|, never cached.
  void Fulfill(const std::string& request_id, int status, const char* content_type, const std::string& body,
               const std::string& session) {
    Json::Value answer(Json::objectValue);
    answer["requestId"] = request_id;
    answer["responseCode"] = status;
    Json::Value header(Json::objectValue);
    header["name"] = "Content-Type";
    header["value"] = content_type;
    answer["responseHeaders"].append(header);
    header["name"] = "Cache-Control";
    header["value"] = "no-store";
    answer["responseHeaders"].append(header);
    answer["body"] = devtools::Base64Encode(body);
    browser()->Send("Fetch.fulfillRequest", answer, session);
  }

  void RefuseRequest(const std::string& request_id, int status) {
    Json::Value refuse(Json::objectValue);
    refuse["requestId"] = request_id;
    refuse["responseCode"] = status;
    refuse["body"] = "";
    browser()->Send("Fetch.fulfillRequest", refuse, session_id_copy());
  }

  // UI thread.
  void AnnounceCreated(IWebViewListener* listener) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      announced_ = true;
      in_created_callback_ = true;
    }
    listener->OnViewCreated(this);
    std::lock_guard<std::mutex> lock(mutex_);
    in_created_callback_ = false;
    if (!pending_navigation_.empty() && page_ready_) {
      NavigateLocked(pending_navigation_);
      pending_navigation_.clear();
    }
  }

  void NavigateLocked(const std::string& url) {
    current_url_ = url;
    load_failures_ = 0;
    if (!page_ready_) {
      pending_navigation_ = url;
      return;
    }
    std::shared_ptr<ChromiumBrowser> browser = this->browser();
    const std::string session = session_id_;
    auto navigate = [browser, session, url] {
      Json::Value params(Json::objectValue);
      params["url"] = url;
      browser->Send("Page.navigate", params, session, [](const devtools::Message& answer) {
        if (answer.failed) Log("Page.navigate failed: %s", answer.error.c_str());
      });
    };
    // The cookies are in the store before the request goes out.
    if (!FlushCookiesLocked(navigate)) navigate();
  }

  // Sends the cookies waiting for the page; |then| runs once they are set.
  bool FlushCookiesLocked(std::function<void()> then) {
    if (pending_cookies_.empty()) return false;
    Json::Value params(Json::objectValue);
    Json::Value& list = params["cookies"];
    list = Json::Value(Json::arrayValue);
    for (const auto& entry : pending_cookies_) {
      for (const auto& pair : devtools::SplitCookieText(entry.second)) {
        Json::Value cookie(Json::objectValue);
        cookie["name"] = pair.first;
        cookie["value"] = pair.second;
        cookie["url"] = entry.first;
        list.append(cookie);
      }
    }
    pending_cookies_.clear();
    if (list.empty()) return false;
    browser()->Send("Network.setCookies", params, session_id_, [then](const devtools::Message& answer) {
      if (answer.failed) Log("Network.setCookies failed: %s", answer.error.c_str());
      if (then) then();
    });
    return true;
  }

  // The page's viewport is the view's size in CSS pixels (scale 1), so the
  // view's client coordinates are the page's own for input, and a frame of
  // the page's current picture is exactly the view's size.
  void SendMetricsLocked() {
    // A page in a window of its own has that window's size.
    if (window_) return;
    Json::Value params(Json::objectValue);
    params["width"] = width_;
    params["height"] = height_;
    params["deviceScaleFactor"] = 1;
    params["mobile"] = false;
    const unsigned generation = ++metrics_generation_;
    metrics_settled_ = false;
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    browser()->Send("Emulation.setDeviceMetricsOverride", params, session_id_,
                    [weak, generation](const devtools::Message&) {
                      auto self = weak.lock();
                      if (!self) return;
                      std::lock_guard<std::mutex> lock(self->mutex_);
                      if (generation != self->metrics_generation_) return;
                      self->metrics_settled_ = true;
                      if (self->refresh_after_metrics_ && self->screencasting_) self->CaptureFrame(self->session_id_);
                      self->refresh_after_metrics_ = false;
                    });
  }

  // Decoder: true when a frame showing a page of |page_width| x |page_height|
  // in a picture of |width| x |height| is the page at the view's size.
  // Otherwise the frame was taken before the page had that size, and the
  // page's current picture is asked for again once the size is through: the
  // page may draw nothing more by itself. A page that, once its size was
  // set, still shows another one has lost it (Chromium can drop a size given
  // while a navigation commits): it is set again.
  bool FrameFitsView(int page_width, int page_height, int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool page_fits = page_width == width_ && page_height == height_;
    if (page_fits && width == width_ && height == height_) {
      refreshes_left_ = kMaxRefreshes;
      return true;
    }
    if (!page_ready_) return false;
    if (!page_fits && metrics_settled_) {
      Log("view %p: the page is %dx%d, the view %dx%d: its size is set again", static_cast<void*>(this), page_width,
          page_height, width_, height_);
      SendMetricsLocked();
    }
    if (refreshes_left_ > 0 && screencasting_) {
      --refreshes_left_;
      if (metrics_settled_) {
        CaptureFrame(session_id_);
      } else {
        refresh_after_metrics_ = true;
      }
    }
    return false;
  }

  void UpdateScreencastLocked() {
    if (!page_ready_ || window_ || visible_ == screencasting_) return;
    screencasting_ = visible_;
    if (!visible_) {
      browser()->Send("Page.stopScreencast", Json::Value(Json::objectValue), session_id_);
      return;
    }
    Json::Value params(Json::objectValue);
    params["format"] = "jpeg";
    params["quality"] = 85;
    params["maxWidth"] = width_;
    params["maxHeight"] = height_;
    params["everyNthFrame"] = 1;
    browser()->Send("Page.startScreencast", params, session_id_);
    CaptureFrame(session_id_);
  }

  // Chromium's screencast sends frames only while a page draws: a page that
  // finished drawing while the view was hidden, or before the screencast
  // took its first frame, would never be shown. Its current picture is taken
  // and shown as a frame instead.
  void CaptureFrame(const std::string& session) {
    Json::Value capture(Json::objectValue);
    capture["format"] = "jpeg";
    capture["quality"] = 85;
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    browser()->Send("Page.captureScreenshot", capture, session, [weak](const devtools::Message& answer) {
      auto self = weak.lock();
      if (self && !answer.failed && answer.result["data"].isString()) {
        self->OnFrame(answer.result["data"].asString(), kCapturedFrame, 0, 0);
      }
    });
  }

  void AddFunctionScriptLocked(const std::string& name) {
    Json::Value params(Json::objectValue);
    params["source"] = devtools::FunctionScript(name, page_frames_.caller_token());
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    browser()->Send("Page.addScriptToEvaluateOnNewDocument", params, session_id_,
                    [weak, name](const devtools::Message& answer) {
                      auto self = weak.lock();
                      if (!self || answer.failed) return;
                      std::lock_guard<std::mutex> lock(self->mutex_);
                      if (self->functions_.count(name)) {
                        self->script_ids_[name] = answer.result["identifier"].asString();
                      }
                    });
    // Also into the document that is already there.
    Json::Value now(Json::objectValue);
    now["expression"] = devtools::FunctionScript(name, page_frames_.caller_token());
    browser()->Send("Runtime.evaluate", now, session_id_);
  }

  void SendPageCallLocked(const PageCall& call) {
    Json::Value params(Json::objectValue);
    params["expression"] = call.expression;
    params["returnByValue"] = true;
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    const int64_t sent =
        browser()->Send("Runtime.evaluate", params, session_id_, [weak, call](const devtools::Message& answer) {
          auto self = weak.lock();
          if (!self) return;
          int code = 0;
          std::string text;
          if (answer.failed) {
            code = 2;
            text = answer.error;
          } else if (!answer.result["exceptionDetails"].isNull()) {
            code = 1;
            const Json::Value& exception = answer.result["exceptionDetails"]["exception"];
            text = exception["description"].isString() ? exception["description"].asString()
                                                       : answer.result["exceptionDetails"]["text"].asString();
          } else {
            const Json::Value& value = answer.result["result"]["value"];
            text = value.isString() ? value.asString() : std::string();
          }
          self->DeliverCallResult(call, code, text);
        });
    // The browser went away just now: mutex_ is held here, so the failure
    // is queued without taking it again (that left the caller, the UI
    // thread among them, waiting on itself for good).
    if (sent == 0) DeliverCallResultLocked(call, 2, "not connected");
  }

  void DeliverCallResult(const PageCall& call, int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    DeliverCallResultLocked(call, code, text);
  }

  void DeliverCallResultLocked(const PageCall& call, int code, const std::string& text) {
    if (!call.callback) return;
    const std::wstring wide = Utf8ToWide(text);
    PostTaskLocked([call, code, wide](ChromiumView* view) {
      if (call.generation == view->callback_generation_) call.callback->OnExecuteCallback(call.id, code, wide.c_str());
    });
  }

  // Worker: one synchronous page-function call, answered through Fetch.
  void RunPageCall(const Json::Value& params, const webview_engine::PageCaller& caller) {
    const std::string request_id = params["requestId"].asString();
    if (!caller.top) {
      RefusePageCall(request_id, caller);
      return;
    }
    // A body Chromium left out of the message is not fetched: ours are
    // always in it, and it could be of any size.
    const std::string body = params["request"]["postData"].asString();
    int status = 404;
    std::string result;
    std::string name;
    std::vector<std::string> args;
    IWebViewExecuteFunction* function = nullptr;
    if (devtools::ParseCallBody(body, &name, &args)) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = functions_.find(name);
      if (it != functions_.end()) function = it->second;
    } else {
      Log("refused a page call: %.200s", body.c_str());
    }
    if (function && !released_) {
      const std::wstring wide_name = Utf8ToWide(name);
      std::vector<std::wstring> wide_args;
      for (const std::string& arg : args) wide_args.push_back(Utf8ToWide(arg));
      std::vector<const wchar_t*> argv;
      for (const std::wstring& arg : wide_args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      wchar_t* out = nullptr;
      webview_engine::CallerScope scope(caller);
      if (function->Execute(wide_name.c_str(), argv.data(), static_cast<int>(wide_args.size()), &out) == 0) {
        status = out ? 200 : 204;
        if (out) {
          result = WideToUtf8(out);
          function->FreeResult(out);
        }
      }
    }
    Fulfill(request_id, status, "text/plain; charset=utf-8", result, session_id_copy());
  }

  // Only the top frame's document reaches native code: an iframe (of any
  // origin, data: and srcdoc ones included) or a worker posting to the call
  // path is answered as a failed call.
  void RefusePageCall(const std::string& request_id, const webview_engine::PageCaller& caller) {
    Log("refused a page call that is not the top document's own (a frame, a worker or a script's request): "
        "%.200s",
        caller.url.empty() ? "(unknown frame)" : caller.url.c_str());
    Json::Value fail(Json::objectValue);
    fail["requestId"] = request_id;
    fail["errorReason"] = "AccessDenied";
    browser()->Send("Fetch.failRequest", fail, session_id_copy());
  }

  std::string session_id_copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_id_;
  }

  // A JavaScript dialog gets a message box owned by the view's window, on a
  // thread of its own so that neither the page nor the UI thread waits.
  void AnswerDialog(const Json::Value& params) {
    const std::string type = params["type"].asString();
    const std::wstring text = Utf8ToWide(params["message"].asString());
    const std::string default_prompt = params["defaultPrompt"].asString();
    std::shared_ptr<ChromiumBrowser> browser = this->browser();
    const std::string session = session_id_copy();
    HWND owner = root_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++dialogs_open_;
    }
    std::weak_ptr<ChromiumView> weak = weak_from_this();
    std::thread([browser, session, type, text, default_prompt, owner, weak] {
      const UINT buttons = type == "alert" ? MB_OK : MB_OKCANCEL;
      const int answer = ::MessageBoxW(::IsWindow(owner) ? owner : nullptr, text.c_str(), L"Web page",
                                       buttons | MB_ICONINFORMATION);
      Json::Value reply(Json::objectValue);
      reply["accept"] = answer == IDOK;
      if (type == "prompt") reply["promptText"] = default_prompt;
      browser->Send("Page.handleJavaScriptDialog", reply, session);
      if (auto self = weak.lock()) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        --self->dialogs_open_;
      }
    }).detach();
  }

  // Reader thread: keeps only the newest frame for the decoder.
  // The frame id of a captured picture; the screencast's ids are positive.
  static constexpr int kCapturedFrame = -1;

  // |page_width| x |page_height| is the page's viewport when the frame was
  // taken (0 when unknown: a captured picture is the viewport itself).
  void OnFrame(std::string data, int frame_id, int page_width, int page_height) {
    bool schedule = false;
    {
      std::lock_guard<std::mutex> lock(frame_mutex_);
      if (!next_frame_.empty()) AckFrame(next_frame_id_);  // superseded, never decoded
      next_frame_ = std::move(data);
      next_frame_id_ = frame_id;
      next_frame_page_ = {page_width, page_height};
      schedule = !decode_scheduled_;
      decode_scheduled_ = true;
    }
    if (schedule) {
      auto self = shared_from_this();
      frames_.Post([self] { self->DecodeFrame(); });
    }
  }

  void AckFrame(int frame_id) {
    if (frame_id == kCapturedFrame) return;  // not one of the screencast's
    Json::Value ack(Json::objectValue);
    ack["sessionId"] = frame_id;
    browser()->Send("Page.screencastFrameAck", ack, session_id_copy());
  }

  void DecodeFrame() {
    std::string data;
    int frame_id = 0;
    SIZE page = {};
    {
      std::lock_guard<std::mutex> lock(frame_mutex_);
      data.swap(next_frame_);
      frame_id = next_frame_id_;
      page = next_frame_page_;
      decode_scheduled_ = false;
    }
    std::string jpeg;
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgb = nullptr;
    if (devtools::Base64Decode(data, &jpeg) && jpeg.size() < (64u << 20)) {
      rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()), &w,
                                  &h, &channels, 3);
    }
    // A frame taken before the page had the view's size (the screencast
    // scales such a page into the view's size) would show it at another
    // scale; it is left out, and the view keeps its last fitting frame.
    if (rgb && !FrameFitsView(page.cx > 0 ? page.cx : w, page.cy > 0 ? page.cy : h, w, h)) {
      stbi_image_free(rgb);
      AckFrame(frame_id);
      return;
    }
    if (rgb) {
      std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
      for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
      }
      stbi_image_free(rgb);
      {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        pixels_.swap(pixels);
        frame_width_ = w;
        frame_height_ = h;
        ++frames_decoded_;
      }
      if (!released_ && widget_) ::InvalidateRect(widget_, nullptr, FALSE);
    } else {
      Log("view %p: undecodable frame", static_cast<void*>(this));
    }
    AckFrame(frame_id);
  }

  void PostUrlChanged(const std::string& url) {
    const std::wstring wide = Utf8ToWide(url);
    PostEvent([wide](ChromiumView* view, IWebViewListener* listener) { listener->OnUrlChanged(view, wide.c_str()); });
  }

  // Runs |event| with the listener on the UI thread, unless detached by then.
  void PostEvent(std::function<void(ChromiumView*, IWebViewListener*)> event) {
    PostTask([event](ChromiumView* view) {
      if (view->listener_) event(view, view->listener_);
    });
  }

  void PostTask(std::function<void(ChromiumView*)> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    PostTaskLocked(std::move(task));
  }

  void PostTaskLocked(std::function<void(ChromiumView*)> task) {
    HWND root = root_;
    // Without its window (destroyed with the parent) the view has no thread
    // to post to; a null window would post to the calling thread instead.
    if (released_ || !root) return;
    if (events_.size() >= kMaxEvents) {
      Log("view %p: the UI thread is behind; an event dropped", static_cast<void*>(this));
      return;
    }
    events_.push_back(std::move(task));
    ::PostMessageW(root, kMsgRun, 0, 0);
  }

  void RunEvents() {
    for (;;) {
      std::function<void(ChromiumView*)> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return;
        task = std::move(events_.front());
        events_.pop_front();
      }
      auto keep = shared_from_this();  // a listener may release the view
      task(this);
      if (released_) return;
    }
  }

  // Worker: a new window's own first document (which names it) has
  // finished loading: a navigation sent earlier could be lost to it.
  bool WaitForFirstDocument(const std::shared_ptr<ChromiumBrowser>& browser, const std::string& session) {
    Json::Value probe(Json::objectValue);
    probe["expression"] = "location.protocol == 'data:' && document.readyState == 'complete'";
    probe["returnByValue"] = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!released_ && std::chrono::steady_clock::now() < deadline) {
      devtools::Message answer;
      if (!browser->Call("Runtime.evaluate", probe, session, &answer, 5000) && !browser->running()) return false;
      if (answer.result["result"]["value"].asBool()) return true;
      ::Sleep(10);
    }
    Log("view %p: a new window's first document did not load", static_cast<void*>(this));
    return false;
  }

  // Any thread: where the view's own browser window belongs now. False
  // when the view's top-level window has no X window (not under Wine's X
  // driver), so the page cannot draw there.
  bool CurrentPlace(webview_engine::ViewPlace* place) {
    HWND root = root_;
    HWND top = root ? ::GetAncestor(root, GA_ROOT) : nullptr;
    if (!top) return false;
    place->parent = reinterpret_cast<uintptr_t>(::GetPropW(top, L"__wine_x11_whole_window"));
    if (!place->parent) return false;
    RECT rect = {};
    ::GetWindowRect(root, &rect);
    place->x = rect.left;
    place->y = rect.top;
    place->width = std::max<LONG>(rect.right - rect.left, 1);
    place->height = std::max<LONG>(rect.bottom - rect.top, 1);
    std::lock_guard<std::mutex> lock(mutex_);
    place->show = visible_ && ::IsWindowVisible(root) && !::IsIconic(top);
    return true;
  }

  // UI thread: the view's own window follows the view. It moves with its
  // top-level window by itself (it is a child of it on the display), so
  // only a change of the view's place within that window, its size, its
  // visibility or its top-level window is sent.
  void UpdatePlace() {
    webview_engine::ViewPlace place;
    if (!CurrentPlace(&place)) return;
    RECT top = {};
    ::GetWindowRect(::GetAncestor(root_, GA_ROOT), &top);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_) return;
    webview_engine::ViewPlace within = place, before = placed_;
    within.x -= top.left;
    within.y -= top.top;
    before.x -= placed_top_.x;
    before.y -= placed_top_.y;
    if (within == before) return;
    placed_ = place;
    placed_top_ = {top.left, top.top};
    browser()->PlaceWindow(window_, place);
  }

  // UI thread: the view's own window leaves the top-level window, which may
  // be about to go (the window would go with it, under the browser's feet).
  void ReleaseOwnWindow() {
    uint64_t window = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(window, window_);
    }
    if (window) browser()->ReleaseWindow(window);
  }

  // Input, from the widget window on the UI thread.
  void SendMouse(const char* type, LPARAM lparam, const char* button, int clicks, double wheel = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_ready_ || !visible_) return;
    Json::Value params(Json::objectValue);
    params["type"] = type;
    params["x"] = static_cast<short>(LOWORD(lparam));
    params["y"] = static_cast<short>(HIWORD(lparam));
    params["button"] = button;
    params["buttons"] = buttons_;
    params["clickCount"] = clicks;
    params["modifiers"] = devtools::Modifiers(::GetKeyState(VK_MENU) < 0, ::GetKeyState(VK_CONTROL) < 0,
                                              ::GetKeyState(VK_SHIFT) < 0);
    if (wheel != 0) {
      params["deltaX"] = 0;
      params["deltaY"] = wheel;
    }
    browser()->Send("Input.dispatchMouseEvent", params, session_id_);
  }

  void SendKey(const char* type, WPARAM vk, LPARAM lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_ready_ || !visible_) return;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const devtools::KeyInfo key = devtools::KeyForVirtualKey(static_cast<unsigned>(vk), shift);
    Json::Value params(Json::objectValue);
    params["type"] = type;
    params["windowsVirtualKeyCode"] = static_cast<int>(vk);
    params["nativeVirtualKeyCode"] = static_cast<int>(vk);
    params["key"] = key.key;
    if (!key.code.empty()) params["code"] = key.code;
    params["modifiers"] = devtools::Modifiers(::GetKeyState(VK_MENU) < 0, ::GetKeyState(VK_CONTROL) < 0, shift);
    // The previous-state bit is always set on a release: only a press repeats.
    params["autoRepeat"] = std::strcmp(type, "keyUp") != 0 && (lparam & 0x40000000) != 0;
    browser()->Send("Input.dispatchKeyEvent", params, session_id_);
  }

  void SendChar(WPARAM unit) {
    const std::string text = devtools::Utf16UnitToUtf8(static_cast<uint16_t>(unit), &pending_surrogate_);
    if (text.empty() || (static_cast<unsigned char>(text[0]) < 0x20 && text != "\r")) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page_ready_ || !visible_) return;
    Json::Value params(Json::objectValue);
    params["type"] = "char";
    params["text"] = text;
    params["unmodifiedText"] = text;
    params["key"] = text == "\r" ? "Enter" : text;
    browser()->Send("Input.dispatchKeyEvent", params, session_id_);
  }

  void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    {
      // The browser draws the page in its own window above this one. Wine
      // puts what is drawn here over child windows too (and the browser does
      // not learn it was covered): nothing is drawn.
      std::lock_guard<std::mutex> lock(mutex_);
      if (window_) {
        ::EndPaint(window, &paint);
        return;
      }
    }
    RECT client;
    ::GetClientRect(window, &client);
    int w = 0, h = 0;
    {
      std::lock_guard<std::mutex> lock(frame_mutex_);
      w = frame_width_;
      h = frame_height_;
      if (!pixels_.empty()) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        ::SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, pixels_.data(), &info, DIB_RGB_COLORS);
      }
    }
    // What the frame does not cover (before the first frame, or while the
    // page catches up with a resize) is white, as an empty page is.
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    RECT right = {w, 0, client.right, client.bottom}, below = {0, h, std::min<LONG>(w, client.right), client.bottom};
    if (right.left < right.right) ::FillRect(dc, &right, white);
    if (below.top < below.bottom) ::FillRect(dc, &below, white);
    ::EndPaint(window, &paint);
  }

  LRESULT WidgetMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_PAINT:
        Paint(window);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEMOVE:
        SendMouse("mouseMoved", lparam, buttons_ & 1 ? "left" : buttons_ & 2 ? "right" : "none", 0);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        ::SetFocus(window);
        ::SetCapture(window);
        buttons_ |= 1;
        last_clicks_ = message == WM_LBUTTONDBLCLK ? 2 : 1;
        SendMouse("mousePressed", lparam, "left", last_clicks_);
        return 0;
      case WM_LBUTTONUP:
        buttons_ &= ~1;
        if (::GetCapture() == window) ::ReleaseCapture();
        SendMouse("mouseReleased", lparam, "left", last_clicks_);
        return 0;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        ::SetFocus(window);
        buttons_ |= 2;
        SendMouse("mousePressed", lparam, "right", message == WM_RBUTTONDBLCLK ? 2 : 1);
        return 0;
      case WM_RBUTTONUP:
        buttons_ &= ~2;
        SendMouse("mouseReleased", lparam, "right", 1);
        return 0;
      case WM_MBUTTONDOWN:
        buttons_ |= 4;
        SendMouse("mousePressed", lparam, "middle", 1);
        return 0;
      case WM_MBUTTONUP:
        buttons_ &= ~4;
        SendMouse("mouseReleased", lparam, "middle", 1);
        return 0;
      case WM_MOUSEWHEEL: {
        POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        ::ScreenToClient(window, &point);
        SendMouse("mouseWheel", MAKELPARAM(point.x, point.y), "none", 0,
                  -static_cast<double>(GET_WHEEL_DELTA_WPARAM(wparam)));
        return 0;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        SendKey("rawKeyDown", wparam, lparam);
        return message == WM_SYSKEYDOWN ? ::DefWindowProcW(window, message, wparam, lparam) : 0;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        SendKey("keyUp", wparam, lparam);
        return message == WM_SYSKEYUP ? ::DefWindowProcW(window, message, wparam, lparam) : 0;
      case WM_CHAR:
        SendChar(wparam);
        return 0;
      case WM_SETFOCUS: {
        // The page's own window, where there is one, learns it is active.
        uint64_t own = 0;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          own = window_;
        }
        if (own) browser()->FocusWindow(own);
        return 0;
      }
      case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
      case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  static bool RegisterClasses() {
    static const bool registered = [] {
      WNDCLASSEXW wc = {sizeof(wc)};
      wc.hInstance = ThisModule();
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.lpfnWndProc = &ChromiumView::WindowProc;
      wc.lpszClassName = kRootClass;
      bool ok = ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
      wc.lpszClassName = kBrowserClass;
      ok = ok && (::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
      wc.style = CS_DBLCLKS;
      wc.lpszClassName = kWidgetClass;
      ok = ok && (::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
      return ok;
    }();
    return registered;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<ChromiumView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view) return ::DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (window == view->root_) view->root_ = nullptr;
      if (window == view->middle_) view->middle_ = nullptr;
      if (window == view->widget_) view->widget_ = nullptr;
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (window == view->widget_) return view->WidgetMessage(window, message, wparam, lparam);
    if (message == kMsgRun && window == view->root_) {
      view->RunEvents();
      return 0;
    }
    if (window == view->root_) {
      switch (message) {
        case WM_TIMER:
          if (wparam == kPlaceTimer) view->UpdatePlace();
          return 0;
        case WM_WINDOWPOSCHANGED:
          view->UpdatePlace();
          break;
        case WM_DESTROY:
          view->ReleaseOwnWindow();
          break;
      }
    }
    if (message == WM_SIZE) {
      // The inner windows always fill their parent.
      // Their old pixels are not copied: the browser's window lies above.
      HWND child = window == view->root_ ? view->middle_ : window == view->middle_ ? view->widget_ : nullptr;
      if (child) {
        ::SetWindowPos(child, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam),
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
      }
      return 0;
    }
    if (message == WM_SETFOCUS && view->widget_) {
      ::SetFocus(view->widget_);
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::shared_ptr<BrowserLease> lease_;
  std::mutex browser_mutex_;  // guards browser_, which a recovery replaces
  std::shared_ptr<ChromiumBrowser> browser_;
  std::function<void()> on_release_;
  std::shared_ptr<ChromiumView> self_;  // the client's reference, until Release

  static constexpr UINT_PTR kPlaceTimer = 1;
  HWND root_ = nullptr, middle_ = nullptr, widget_ = nullptr;
  IWebViewListener* listener_ = nullptr;
  IWebViewAdvanceListener* advance_listener_ = nullptr;
  bool started_ = false;
  bool flag_ = false;
  std::atomic<bool> released_{false};
  std::atomic<bool> closing_reported_{false};
  std::atomic<int> calls_busy_{0};  // page calls taken and not answered yet
  std::atomic<int> next_call_id_{1};
  std::atomic<unsigned> callback_generation_{0};
  int buttons_ = 0;
  int last_clicks_ = 1;
  uint16_t pending_surrogate_ = 0;

  std::mutex mutex_;  // guards what follows
  std::wstring profile_;
  std::string user_agent_;
  std::string target_id_, session_id_;
  uint64_t window_ = 0;               // the page's own X window, 0 when it is drawn off the screen
  webview_engine::ViewPlace placed_;  // where that window was last put
  POINT placed_top_ = {};             // and where its top-level window was then
  bool page_ready_ = false;
  bool announced_ = false;
  bool in_created_callback_ = false;
  bool visible_ = false;
  bool screencasting_ = false;
  int width_ = 0, height_ = 0;
  unsigned metrics_generation_ = 0;  // of the last size sent to the page
  bool metrics_settled_ = false;     // Chromium answered the last size sent
  bool refresh_after_metrics_ = false;
  // Pictures asked for in a row after frames that did not fit: a page that
  // never takes the view's size must not keep the engine busy.
  static constexpr int kMaxRefreshes = 8;
  int refreshes_left_ = kMaxRefreshes;
  std::string pending_navigation_;
  std::string current_url_;  // the address a recovered page loads again
  bool recovering_ = false;
  bool force_error_page_ = false;
  std::chrono::steady_clock::time_point last_recovery_{};
  std::chrono::steady_clock::time_point load_started_{};  // of the main document; zero once it answered
  bool load_timed_out_ = false;
  std::string loading_url_;  // of the main document last requested
  int load_failures_ = 0;  // in a row, for the error page's retry interval
  int dialogs_open_ = 0;
  std::vector<std::pair<std::string, std::string>> pending_cookies_;  // url, cookie text
  std::vector<PageCall> pending_calls_;
  std::map<std::string, IWebViewExecuteFunction*> functions_;
  webview_engine::FrameTable page_frames_;
  std::map<std::string, std::string> script_ids_;
  std::deque<std::function<void(ChromiumView*)>> events_;

  std::mutex frame_mutex_;  // guards the frames
  std::string next_frame_;
  int next_frame_id_ = 0;
  SIZE next_frame_page_ = {};
  bool decode_scheduled_ = false;
  std::vector<uint32_t> pixels_;
  int frame_width_ = 0, frame_height_ = 0;
  unsigned frames_decoded_ = 0;

  SerialWorker tasks_;   // set-up
  SerialWorker calls_;   // page-function calls
  SerialWorker frames_;  // frame decoding
};

class Factory final : public IWebViewFactory {
 public:
  int GetVersion() override { return 2; }
  void SetOption(const wchar_t*, const wchar_t*) override {}
  IWebView* CreateView(int engine_kind, HWND parent, RECT rect, const wchar_t*, const wchar_t* command) override {
    if (engine_kind != kEngineChromium) {
      Log("CreateView: engine kind %d is not available", engine_kind);
      return nullptr;
    }
    if (webview_engine::FindChromium().empty()) {
      Log("CreateView: chromium not found");
      return nullptr;
    }
    return ChromiumView::Create(parent, rect, std::make_shared<BrowserLease>(), command, nullptr);
  }
};

// The views of one host share one Chromium, one page target each.
class MultiTabHost final : public IMultiTabWebView {
 public:
  int GetTabCount() override { return *live_; }
  int Init() override {
    if (webview_engine::FindChromium().empty()) {
      Log("MultiTabHost::Init: chromium not found");
      return 0;
    }
    return 1;
  }
  IWebViewEx* CreateView(HWND parent, RECT rect, const wchar_t*, const wchar_t* command) override {
    if (!lease_ || webview_engine::FindChromium().empty()) return nullptr;
    auto live = live_;
    ChromiumView* view = ChromiumView::Create(parent, rect, lease_, command, [live] { --*live; });
    if (view) ++*live_;
    return view;
  }
  void Release() override { delete this; }

 private:
  std::shared_ptr<BrowserLease> lease_ = std::make_shared<BrowserLease>();
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

extern "C" __declspec(dllexport) IWebViewFactory* GetWebViewFactory() {
  static Factory* factory = new Factory();  // for the life of the process
  return factory;
}

extern "C" __declspec(dllexport) IWebViewEx* IWebViewToIWebViewEx(IWebView* view) {
  return view ? static_cast<IWebViewEx*>(view) : nullptr;
}

extern "C" __declspec(dllexport) IMultiTabWebView* CreateMultiTabWebView() { return new MultiTabHost(); }
