/*
 * Keeps one multi-tab host and one view count per group name, and reaches the engine through a
 * replaceable set of function objects. GetMultiTabWebView creates a host with a count of 0;
 * callers then report each view with AddTabWebViewCount and DelTabWebViewCount. The removal that
 * leaves the count at 0 releases the host, and a later request for that group creates a new one.
 * The maps have no lock, so calls must stay on one thread.
 */
#include "web/multi_tab_webview.h"

#include <windows.h>

#include "base/string_util.h"
#include "web/webview_library.h"

using ZovWebView::IMultiTabWebView;
using ZovWebView::IWebView;
using ZovWebView::IWebViewEx;
using ZovWebView::IWebViewFactory;
using ZovWebView::WebViewLibrary;

namespace {

// The arguments must match the printf-style format, hence c_str() for %s and the cast of size() to
// int for %d.
template <class... Args>
void Trace(const wchar_t* format, Args... args) {
  ::OutputDebugStringW(base::StrPrintf(format, args...).c_str());
}

}  // namespace

SkinUIMultiTabWebView* SkinUIMultiTabWebView::GetInstance() {
  // Never deleted, so no destructor runs at process exit.
  static SkinUIMultiTabWebView* instance = new SkinUIMultiTabWebView();
  return instance;
}

SkinUIMultiTabWebView::SkinUIMultiTabWebView() {
  // The library is located, checked and loaded on the first request.
  engine_.get_factory = [] { return WebViewLibrary::GetInstance()->GetFactory(); };
  engine_.to_ex = [](IWebView* view) { return WebViewLibrary::GetInstance()->ToWebViewEx(view); };
  engine_.create_multi_tab = [] { return WebViewLibrary::GetInstance()->CreateMultiTabWebView(); };
  engine_.is_ready = [](std::function<void()> when_ready) { return WebViewLibrary::IsReady(std::move(when_ready)); };
}

void SkinUIMultiTabWebView::SetEngine(Engine engine) {
  engine_ = std::move(engine);
  factory_asked_ = false;
  factory_ = nullptr;
  hosts_.clear();
  counts_.clear();
}

IWebViewFactory* SkinUIMultiTabWebView::GetFactory() {
  if (!factory_asked_) {
    // Set before the call, so a null factory is remembered too and not asked for again.
    factory_asked_ = true;
    factory_ = engine_.get_factory ? engine_.get_factory() : nullptr;
  }
  return factory_;
}

bool SkinUIMultiTabWebView::IsEngineReady(std::function<void()> when_ready) {
  // Once the factory was asked for, even with a null result, there is nothing left to wait for;
  // |when_ready| is dropped without running.
  if (factory_asked_ || !engine_.is_ready) return true;
  return engine_.is_ready(std::move(when_ready));
}

IWebViewEx* SkinUIMultiTabWebView::ToWebViewEx(IWebView* view) {
  if (!view || !engine_.to_ex) return nullptr;
  return engine_.to_ex(view);
}

IMultiTabWebView* SkinUIMultiTabWebView::GetMultiTabWebView(const std::wstring& group) {
  Trace(L"SkinUIMultiTabWebView::GetMultiTabWebView ,group_id:%s", group.c_str());
  auto it = hosts_.find(group);
  if (it != hosts_.end()) return it->second;
  IMultiTabWebView* host = engine_.create_multi_tab ? engine_.create_multi_tab() : nullptr;
  // A failed Init stores nothing, so the next request for the group tries again.
  if (!host || host->Init() == 0) return nullptr;
  Trace(L"InitMultiTabWebView ,group_id:%s", group.c_str());
  hosts_[group] = host;
  counts_[group] = 0;
  return host;
}

void SkinUIMultiTabWebView::AddTabWebViewCount(const std::wstring& group) {
  Trace(L"AddTabWebViewCount ,group_id:%s,total size:%d", group.c_str(), static_cast<int>(counts_.size()));
  auto it = counts_.find(group);
  if (it == counts_.end()) {
    Trace(L"AddTabWebViewCount ,group_id:%s Not Found", group.c_str());
    return;
  }
  ++it->second;
  Trace(L"AddTabWebViewCount ,group_id:%s,count:%d", group.c_str(), it->second);
}

void SkinUIMultiTabWebView::DelTabWebViewCount(const std::wstring& group) {
  Trace(L"DelTabWebViewCount ,group_id:%s,total size:%d", group.c_str(), static_cast<int>(counts_.size()));
  auto it = counts_.find(group);
  if (it == counts_.end()) return;
  // Never below 0: a host is released once, by the last view's removal.
  if (it->second > 0) --it->second;
  Trace(L"DelTabWebViewCount ,group_id:%s,count:%d", group.c_str(), it->second);
  // Counts 2, 1, 0 release on the second removal; a further one stays at 0 and finds no host.
  if (it->second != 0) return;
  auto host = hosts_.find(group);
  if (host == hosts_.end()) return;
  Trace(L"ReleaseMultiTabWebView ,group_id:%s", group.c_str());
  host->second->Release();
  hosts_.erase(host);
}

int SkinUIMultiTabWebView::GetTabWebViewCount(const std::wstring& group) const {
  auto it = counts_.find(group);
  return it == counts_.end() ? -1 : it->second;
}
