// A recording stand-in for the engine interface: views, the factory and
// multi-tab hosts append every call they receive to one shared journal, so a
// test can check both what was called and in which order. Safe from any
// thread (asynchronous page calls answer from worker threads).
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/webview_interface.h"

namespace webview_test {

class Journal {
 public:
  void Add(std::wstring entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::wstring> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::wstring> out;
    out.swap(entries_);
    return out;
  }
  std::vector<std::wstring> Peek() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::wstring> entries_;
};

inline std::wstring Str(const wchar_t* text) { return text ? text : L"(null)"; }

class RecordingView final : public ZovWebView::IWebViewEx {
 public:
  RecordingView(Journal* journal, std::wstring name) : journal_(journal), name_(std::move(name)) {}

  // What the test reads back.
  ZovWebView::IWebViewListener* listener = nullptr;
  ZovWebView::IWebViewAdvanceListener* advance_listener = nullptr;
  ZovWebView::IWebViewExecuteFunction* function = nullptr;
  ZovWebView::IWebViewExecuteCallback* callback = nullptr;
  HWND root_window = nullptr;  // answered for "root_window" when set
  // Set: "caller_url" and "caller_frame" answer with these, as an engine
  // that names the calling document does; clear: the engine lacks them.
  bool caller_known = false;
  std::wstring caller_url;
  bool caller_top = true;
  bool released = false;
  int next_call_id = 1;        // 0 makes CallPageFunction fail

  int GetEngineKind() override { return 2; }
  void SetListener(ZovWebView::IWebViewListener* l) override {
    listener = l;
    Log(L"SetListener");
  }
  void Detach(int flags) override { Log(L"Detach " + std::to_wstring(flags)); }
  bool SetCookie(const wchar_t* url, const wchar_t* cookies) override {
    Log(L"SetCookie " + Str(url) + L" [" + Str(cookies) + L"]");
    return true;
  }
  bool Navigate(const wchar_t* url, const wchar_t* cookies) override {
    Log(L"Navigate " + Str(url) + L" [" + Str(cookies) + L"]");
    return true;
  }
  void Show(bool show) override { Log(show ? L"Show 1" : L"Show 0"); }
  void Move(const RECT* r) override {
    Log(L"Move " + std::to_wstring(r->left) + L"," + std::to_wstring(r->top) + L"," +
        std::to_wstring(r->right) + L"," + std::to_wstring(r->bottom));
  }
  void Release() override {
    released = true;
    Log(L"Release");
  }
  void SetFlag(bool flag) override { Log(flag ? L"SetFlag 1" : L"SetFlag 0"); }
  void Reload() override { Log(L"Reload"); }
  void SetAdvanceListener(ZovWebView::IWebViewAdvanceListener* l) override {
    advance_listener = l;
    Log(L"SetAdvanceListener");
  }
  int GetAttribute(const wchar_t* name, void* buffer, int* size) override {
    // The calling document, asked during a page call: not journaled, it is
    // part of the call rather than an operation on the view.
    const std::wstring attribute = Str(name);
    if ((attribute == L"caller_url" || attribute == L"caller_frame") && !caller_known) return -1;
    if (caller_known && attribute == L"caller_url") {
      const int bytes = static_cast<int>((caller_url.size() + 1) * sizeof(wchar_t));
      if (!buffer || !size || *size < bytes) return -1;
      ::memcpy(buffer, caller_url.c_str(), bytes);
      *size = bytes;
      return bytes;
    }
    if (caller_known && attribute == L"caller_frame") {
      if (!buffer || !size || *size < 4) return -1;
      const LONG top = caller_top ? 1 : 0;
      ::memcpy(buffer, &top, 4);
      *size = 4;
      return 4;
    }
    Log(L"GetAttribute " + Str(name));
    if (!root_window || std::wstring(Str(name)) != L"root_window" || !size || *size < 4) return -1;
    const LONG handle = static_cast<LONG>(reinterpret_cast<LONG_PTR>(root_window));
    ::memcpy(buffer, &handle, 4);
    *size = 4;
    return 4;
  }
  int SetAttribute(const wchar_t* name, const wchar_t* value, int reserved) override {
    Log(L"SetAttribute " + Str(name) + L" " + std::to_wstring(reserved) + L" " + Str(value));
    return 0;
  }
  int CallPageFunction(const wchar_t* name, ZovWebView::IWebViewExecuteCallback* cb,
                       const wchar_t** args, int count) override {
    callback = cb;
    std::wstring entry = L"CallPageFunction " + Str(name);
    for (int i = 0; i < count; ++i) entry += L" [" + Str(args[i]) + L"]";
    Log(entry);
    std::lock_guard<std::mutex> guard(id_lock_);
    return next_call_id == 0 ? 0 : next_call_id++;
  }
  int ExecuteScript(const wchar_t*) override { return 0; }
  void ClearCallbacks() override { Log(L"ClearCallbacks"); }
  int RegisterFunction(const wchar_t* name, ZovWebView::IWebViewExecuteFunction* f) override {
    function = f;
    Log(L"RegisterFunction " + Str(name));
    return 0;
  }
  void UnregisterFunctions(int reserved) override { Log(L"UnregisterFunctions " + std::to_wstring(reserved)); }

  // The engine side of a page call: what "window.<name>(args)" would do.
  int PageCalls(const wchar_t* name, std::vector<const wchar_t*> args, std::wstring* reply) {
    wchar_t* result = nullptr;
    const int rc = function->Execute(name, args.data(), static_cast<int>(args.size()), &result);
    if (reply) *reply = result ? result : L"";
    if (result) function->FreeResult(result);
    return rc;
  }

 private:
  void Log(const std::wstring& what) { journal_->Add(name_ + L": " + what); }

  Journal* journal_;
  std::wstring name_;
  std::mutex id_lock_;
};

}  // namespace webview_test

namespace webview_test {

// A whole engine: the factory, the multi-tab hosts and the conversion, each
// view and host named in creation order (v1, v2, ...; host1, ...).
class RecordingEngine {
 public:
  class Factory final : public ZovWebView::IWebViewFactory {
   public:
    explicit Factory(RecordingEngine* engine) : engine_(engine) {}
    int GetVersion() override { return 1; }
    void SetOption(const wchar_t*, const wchar_t*) override {}
    ZovWebView::IWebView* CreateView(int kind, HWND, RECT rect, const wchar_t* url, const wchar_t* command) override {
      engine_->journal.Add(L"factory: CreateView " + std::to_wstring(kind) + L" " + Str(url) + L" [" + Str(command) +
                           L"] " + std::to_wstring(rect.right - rect.left) + L"x" +
                           std::to_wstring(rect.bottom - rect.top));
      return engine_->NewView();
    }

   private:
    RecordingEngine* engine_;
  };

  class Host final : public ZovWebView::IMultiTabWebView {
   public:
    Host(RecordingEngine* engine, std::wstring name) : engine_(engine), name_(std::move(name)) {}
    int GetTabCount() override { return 0; }
    int Init() override {
      engine_->journal.Add(name_ + L": Init");
      return engine_->host_init_result;
    }
    ZovWebView::IWebViewEx* CreateView(HWND, RECT, const wchar_t* url, const wchar_t* command) override {
      engine_->journal.Add(name_ + L": CreateView " + Str(url) + L" [" + Str(command) + L"]");
      return engine_->NewView();
    }
    void Release() override { engine_->journal.Add(name_ + L": Release"); }

   private:
    RecordingEngine* engine_;
    std::wstring name_;
  };

  Journal journal;
  std::vector<std::unique_ptr<RecordingView>> views;
  std::vector<std::unique_ptr<Host>> hosts;
  Factory factory{this};
  bool has_factory = true;
  int host_init_result = 1;

  RecordingView* NewView() {
    views.push_back(std::make_unique<RecordingView>(&journal, L"v" + std::to_wstring(views.size() + 1)));
    return views.back().get();
  }
  RecordingView* View(size_t n) { return n <= views.size() ? views[n - 1].get() : nullptr; }
  // The engine's checked conversion: only its own views are IWebViewEx.
  ZovWebView::IWebViewEx* ToEx(ZovWebView::IWebView* view) {
    for (auto& v : views) {
      if (static_cast<ZovWebView::IWebView*>(v.get()) == view) return v.get();
    }
    return nullptr;
  }
  ZovWebView::IMultiTabWebView* NewHost() {
    hosts.push_back(std::make_unique<Host>(this, L"host" + std::to_wstring(hosts.size() + 1)));
    return hosts.back().get();
  }
};

}  // namespace webview_test
