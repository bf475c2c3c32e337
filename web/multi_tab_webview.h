// The process-wide registry of the engine's entry points and of the
// multi-tab hosts: Chromium views of one tab group share a host, which lives
// while the group has views. UI thread only. Every step is written to the
// debugger output, not to the log file.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "web/webview_interface.h"

class SkinUIMultiTabWebView {
 public:
  // Where the engine's exports come from: the process's "WebView.dll" unless
  // replaced (tests put a stand-in engine here).
  struct Engine {
    std::function<ZovWebView::IWebViewFactory*()> get_factory;
    std::function<ZovWebView::IWebViewEx*(ZovWebView::IWebView*)> to_ex;
    std::function<ZovWebView::IMultiTabWebView*()> create_multi_tab;
    // Optional, as IsEngineReady; absent, the engine is always ready.
    std::function<bool(std::function<void()>)> is_ready;
  };

  static SkinUIMultiTabWebView* GetInstance();

  SkinUIMultiTabWebView(const SkinUIMultiTabWebView&) = delete;
  SkinUIMultiTabWebView& operator=(const SkinUIMultiTabWebView&) = delete;

  // Replaces the entry points and forgets the factory, the hosts and the
  // counts (without releasing anything).
  void SetEngine(Engine engine);

  // The engine's factory, asked for once (the library is loaded then); null
  // without a library.
  ZovWebView::IWebViewFactory* GetFactory();
  // True when GetFactory would answer without waiting for the engine's
  // check and load, which may run on a thread of their own. Otherwise false,
  // and |when_ready| runs, on another thread, once it would.
  bool IsEngineReady(std::function<void()> when_ready);
  // The engine's own checked conversion; null without it or for null.
  ZovWebView::IWebViewEx* ToWebViewEx(ZovWebView::IWebView* view);

  // The group's host, created and initialised on first use; null on failure.
  ZovWebView::IMultiTabWebView* GetMultiTabWebView(const std::wstring& group);
  void AddTabWebViewCount(const std::wstring& group);
  // At 0 the host is released and forgotten; the count stays at 0.
  void DelTabWebViewCount(const std::wstring& group);
  // -1 for a group never seen.
  int GetTabWebViewCount(const std::wstring& group) const;

 private:
  SkinUIMultiTabWebView();

  Engine engine_;
  bool factory_asked_ = false;
  ZovWebView::IWebViewFactory* factory_ = nullptr;
  std::map<std::wstring, ZovWebView::IMultiTabWebView*> hosts_;
  std::map<std::wstring, int> counts_;
};
