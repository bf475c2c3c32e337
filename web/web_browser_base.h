// The browser half of a window that shows a web page: it attaches to one web
// view control, gives the engine its start arguments when a view is made,
// hands the view to the two page bridges, records the address the page moved
// to, and sends every request for a new browser window to the system's
// default browser. UI thread only; the bridges take engine calls from any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "web/js_web_view_bridge.h"
#include "web/webview_interface.h"
#include "web/webview_ui.h"

struct GameConfig;

class WebBrowserBase : public SkinUI::IWebViewUIListener,
                       public ZovWebView::IWebViewListener,
                       public ZovWebView::IWebViewAdvanceListener,
                       public std::enable_shared_from_this<WebBrowserBase> {
 public:
  // (arguments, count, reply): the page command layer. Called on the
  // engine's thread for synchronous calls and on pool workers for
  // asynchronous ones.
  using CommandHandler = std::function<void(const wchar_t** args, int count, std::wstring& reply)>;
  // Queues a task for the main window's UI thread; false when it will never
  // run.
  using Poster = std::function<bool(std::function<void()> task)>;

  // The engine's user agent and fixed switches, as the game pages expect.
  static constexpr wchar_t kUserAgent[] =
      L"Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      L"Chrome/49.0.2623.110 Safari/537.36";

  WebBrowserBase();
  virtual ~WebBrowserBase();
  WebBrowserBase(const WebBrowserBase&) = delete;
  WebBrowserBase& operator=(const WebBrowserBase&) = delete;

  // SkinUI::IWebViewUIListener: a view was made; runs SetupEngine.
  void OnWebViewCreated(ZovWebView::IWebView* view) override;
  // Initialises both bridges and trusts the game's own pages. True.
  virtual bool Init();
  // Shuts both bridges down and detaches from the control. True.
  virtual bool Uninit();
  // The control's LoadUrl; nothing without a control.
  virtual void LoadUrl(const std::wstring& url);
  // Hook: the engine reported |view| created and the bridges have it.
  virtual void OnViewCreated(ZovWebView::IWebViewEx* view);
  // Passes the engine its start arguments (StartArguments) as
  // "special_command"; nothing for a view that is no IWebViewEx.
  virtual void SetupEngine(ZovWebView::IWebView* view);
  // Hook: the engine is closing the view.
  virtual void OnViewClosing();
  virtual void OnBrowserEvent() {}

  // The start-argument text for |cache_dir|.
  static std::wstring StartArguments(const std::wstring& cache_dir);

  // Makes this object the control's UI and event listener.
  void AttachControl(SkinUI::CZovWebViewUI* control);
  SkinUI::CZovWebViewUI* control() const { return control_; }
  // Set by the owner before the first page is loaded.
  void SetCommandHandler(CommandHandler handler) { command_handler_ = std::move(handler); }
  // Where OnNewView sends its work; without one the open is dropped.
  void SetPoster(Poster poster) { poster_ = std::move(poster); }
  // The game configuration (engine cache directory, the game's own pages);
  // MainControl's when none is set.
  void SetGameConfig(std::shared_ptr<const GameConfig> config) { config_ = std::move(config); }

  // ZovWebView::IWebViewListener
  void OnViewCreated(ZovWebView::IWebView* view) override;
  void OnViewShown(ZovWebView::IWebView*) override {}
  void OnViewClosing(ZovWebView::IWebView* view) override;
  void OnViewClosed(ZovWebView::IWebView*) override {}
  void OnLoadProgress(ZovWebView::IWebView*, int, int) override {}
  void OnDocumentReady(ZovWebView::IWebView*) override {}
  void OnUrlChanged(ZovWebView::IWebView* view, const wchar_t* url) override;
  void OnTitleChanged(ZovWebView::IWebView*, const wchar_t*) override {}
  void OnNewView(ZovWebView::IWebView* view, const wchar_t* url) override;
  // ZovWebView::IWebViewAdvanceListener
  void OnAdvanceEvent(ZovWebView::IWebView*, int, WPARAM, LPARAM) override {}

  CppWebViewBridge& cpp_bridge() { return cpp_bridge_; }
  JsWebViewBridge& js_bridge() { return js_bridge_; }

 protected:
  std::shared_ptr<const GameConfig> config() const;

  CommandHandler command_handler_;
  SkinUI::CZovWebViewUI* control_ = nullptr;
  CppWebViewBridge cpp_bridge_;
  JsWebViewBridge js_bridge_;

 private:
  Poster poster_;
  std::shared_ptr<const GameConfig> config_;
};
