// The client's web window as the end-to-end test and the bench build it: a
// skinned window whose "browser" control (a ZovWebView) belongs to a browser
// logic object, on the engine of a loaded "WebView.dll".
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "base/string_util.h"
#include "skinui/ui_window.h"
#include "web/multi_tab_webview.h"
#include "web/web_browser_logic_base.h"
#include "web/webview_library.h"
#include "web/webview_ui.h"

namespace web_client {

// "Z:\..." for a path of the machine Wine runs on.
inline std::wstring WindowsPath(const std::string& unix_path) {
  std::wstring path = L"Z:" + base::Utf8ToWide(unix_path);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Web view controls made from now on get their views from |library|.
inline void UseEngine(ZovWebView::WebViewLibrary& library) {
  SkinUIMultiTabWebView::Engine entry;
  entry.get_factory = [&library] { return library.GetFactory(); };
  entry.to_ex = [&library](ZovWebView::IWebView* view) { return library.ToWebViewEx(view); };
  entry.create_multi_tab = [&library] { return library.CreateMultiTabWebView(); };
  SkinUIMultiTabWebView::GetInstance()->SetEngine(std::move(entry));
}

// A browser logic object that counts the page loads it is told of (on the UI
// thread), so a caller knows when a page's script has run, and keeps the
// address the last load was told under: a page that left just before may
// still report its load after the next page was asked for.
class PageBrowser : public WebBrowserLogicBase {
 public:
  int documents_ready = 0;
  std::wstring ready_url;

  void OnDocumentReady(ZovWebView::IWebView*) override {
    ++documents_ready;
    ready_url = cpp_bridge().GetPageUrl();
  }
};

// A window of the skin "client.xml" in |skin_folder|: a caption bar over one
// web view control named "browser", handed to |browser| when the skin is built.
class ClientWindow : public SkinUI::WindowImplBase {
 public:
  ClientWindow(std::shared_ptr<PageBrowser> browser, std::wstring skin_folder)
      : browser_(std::move(browser)), skin_folder_(std::move(skin_folder)) {}

  SkinUI::CZovWebViewUI* control = nullptr;

  void InitWindow() override {
    control = static_cast<SkinUI::CZovWebViewUI*>(manager_.FindControl(L"browser"));
    if (!control) return;
    browser_->AttachControl(control);
    browser_->Init();
  }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"NqClientE2EWindow"; }
  std::wstring GetSkinFolder() override { return skin_folder_; }
  std::wstring GetSkinFile() override { return L"client.xml"; }

 private:
  std::shared_ptr<PageBrowser> browser_;
  std::wstring skin_folder_;
};

}  // namespace web_client
