/*
 * Checks a skin's web view control against a recording engine, comparing the exact order of calls
 * instead of running a browser. The fixture plugs the engine into the shared multi-tab registry,
 * and the engine, its views and the window's listener write to one journal. A typical test lays a
 * control out with SetPos, plays the engine's part by calling the listener that the control
 * registered on its view, and compares what Take returns. Take also empties the journal, so a bare
 * call discards the entries of the setup before the step under test.
 */
#include "web/webview_ui.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <memory>
#include <string>
#include <vector>

#include "skinui/skin_builder.h"
#include "skinui/ui_container.h"
#include "skinui/ui_manager.h"
#include "tests/web/recording_webview.h"
#include "web/multi_tab_webview.h"
#include "web/page_origin.h"

namespace {

using SkinUI::CZovWebViewUI;
using webview_test::RecordingEngine;
using webview_test::RecordingView;
using Entries = std::vector<std::wstring>;

// A window's side of the control: its UI listener and its notifications go
// into the engine's journal, so their order against the engine's calls shows.
class WindowSide : public SkinUI::IWebViewUIListener, public SkinUI::INotifyUI {
 public:
  explicit WindowSide(webview_test::Journal* journal) : journal_(journal) {}
  void OnWebViewCreated(ZovWebView::IWebView* view) override {
    // A null view gets its own entry, because a failed creation on the tab group path is still
    // reported to the listener.
    journal_->Add(view ? L"ui: created" : L"ui: created null");
  }
  void Notify(SkinUI::TUINotify& msg) override {
    journal_->Add(L"notify: " + msg.type + (msg.lparam ? L"" : L" null"));
  }

 private:
  webview_test::Journal* journal_;
};

// Routes the registry's entry points to a recording engine and gives each test a manager whose
// notifications land in the same journal.
class WebViewUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinUIMultiTabWebView::Engine entry;
    // Reads has_factory at call time, so a test can take the factory away after SetUp has run.
    entry.get_factory = [this]() -> ZovWebView::IWebViewFactory* {
      return engine_.has_factory ? &engine_.factory : nullptr;
    };
    entry.to_ex = [this](ZovWebView::IWebView* view) { return engine_.ToEx(view); };
    entry.create_multi_tab = [this] { return engine_.NewHost(); };
    SkinUIMultiTabWebView::GetInstance()->SetEngine(std::move(entry));
    manager_.AddNotifier(&window_);
  }
  // The registry is a singleton and outlives the fixture, while the installed lambdas capture
  // this; they have to be replaced before the fixture is destroyed.
  void TearDown() override { SkinUIMultiTabWebView::GetInstance()->SetEngine({}); }

  // A control attached to the manager as its root, attributes applied.
  CZovWebViewUI* Make(std::vector<std::pair<const wchar_t*, const wchar_t*>> attributes,
                      const std::wstring& group = L"") {
    // The manager owns the control once it is attached. Attaching another root deletes this one,
    // so a pointer from an earlier Make must not be used after the next call.
    auto* control = new CZovWebViewUI(L"", group);
    // Attributes go in before the control has a manager, so none of them can create a view yet;
    // that is left to the first layout or to a later attribute change.
    for (const auto& a : attributes) control->SetAttribute(a.first, a.second);
    control->SetUIListener(&window_);
    manager_.AttachDialog(control);
    return control;
  }
  Entries Take() { return engine_.journal.Take(); }

  // Members are destroyed in reverse order: the manager goes first, while the window side and the
  // journal it reports to still exist.
  RecordingEngine engine_;
  WindowSide window_{&engine_.journal};
  SkinUI::CUIManager manager_;
};

// Covers the ways a view is made: through a tab group's host, directly through the factory, and
// the failure of each.
TEST_F(WebViewUITest, CreationPathsAndTheirOrder) {
  // Chromium, not single-tab: the tab group's host, given the stored URL.
  CZovWebViewUI* web = Make({{L"url", L"http://game.example.com/"}, {L"cmd", L"--x"}}, L"g1");
  EXPECT_TRUE(Take().empty());  // delaycreate: nothing before the first layout
  web->SetPos(RECT{0, 0, 300, 200});
  // The listener and the notifier hear of the view before the control registers itself on it, and
  // the position is sent last.
  EXPECT_EQ(Take(), (Entries{L"host1: Init", L"host1: CreateView http://game.example.com/ [--x]", L"ui: created",
                             L"notify: create_view", L"v1: SetListener", L"v1: SetAdvanceListener",
                             L"v1: Move 0,0,300,200"}));
  EXPECT_EQ(engine_.View(1)->listener, web);
  EXPECT_EQ(engine_.View(1)->advance_listener, web);
  EXPECT_EQ(SkinUIMultiTabWebView::GetInstance()->GetTabWebViewCount(L"g1"), 1);

  // The expected entry holds the engine kind (1 for IE, 2 for Chromium), the start page, the
  // command in brackets and the size. The size comes from the rectangle below: 90-10 by 50-10
  // gives 80x40.
  static const struct {
    const char* name;
    const wchar_t* engine;
    const wchar_t* singletab;
    const wchar_t* created;
  } kFactoryCases[] = {
      {"ie", L"IE", L"false", L"factory: CreateView 1 about:blank [c] 80x40"},
      {"single-tab chromium", L"chrome", L"true", L"factory: CreateView 2 about:blank [c] 80x40"},
  };
  for (const auto& c : kFactoryCases) {
    SCOPED_TRACE(c.name);
    CZovWebViewUI* view = Make({{L"engine", c.engine}, {L"singletab", c.singletab}, {L"cmd", L"c"}});
    // Drops the entries left by the previous root, which Make has just replaced, so that log[0] is
    // the new view's creation.
    Take();
    view->SetPos(RECT{10, 10, 90, 50});
    const Entries log = Take();
    // Stops here if the log is short, since the next lines index it. Entries after the third are
    // not compared.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], c.created);
    EXPECT_EQ(log[1], L"ui: created");
    EXPECT_EQ(log[2], L"notify: create_view");
    ASSERT_NE(view->GetView(), nullptr);
  }

  // No factory: no view, no notification; no host: the attempt is announced.
  engine_.has_factory = false;
  SkinUIMultiTabWebView::GetInstance()->SetEngine({});
  CZovWebViewUI* lost = Make({{L"singletab", L"true"}});
  Take();  // the manager's previous root and its view are gone
  lost->SetPos(RECT{0, 0, 10, 10});
  EXPECT_TRUE(Take().empty());
  // With no attributes the control takes the tab group path. The empty registry yields no host,
  // yet both reports are sent with a null view, unlike the silent factory path above.
  CZovWebViewUI* grouped = Make({});
  grouped->SetPos(RECT{0, 0, 10, 10});
  EXPECT_EQ(Take(), (Entries{L"ui: created null", L"notify: create_view null"}));
  EXPECT_EQ(grouped->GetView(), nullptr);
}

TEST_F(WebViewUITest, AttributesAndImmediateCreation) {
  // Lives on the stack and is never attached, so no manager will try to delete it.
  CZovWebViewUI web(L"", L"");
  // Without a manager nothing can be made.
  web.SetAttribute(L"delaycreate", L"false");
  EXPECT_FALSE(web.IsDelayCreate());
  EXPECT_FALSE(web.CreateView());
  // Engine names match regardless of case: "Ie" gives kind 1. "cef" gives 2, the kind used for
  // Chromium.
  web.SetAttribute(L"engine", L"Ie");
  EXPECT_EQ(web.GetEngineKind(), 1);
  web.SetAttribute(L"engine", L"cef");
  EXPECT_EQ(web.GetEngineKind(), 2);
  // Unlike the engine name, this value is case-sensitive: only a lower-case "true" turns
  // single-tab on.
  web.SetAttribute(L"singletab", L"TRUE");
  EXPECT_FALSE(web.IsSingleTab());
  // A null value is accepted and stored as an empty string.
  web.SetAttribute(L"cmd", nullptr);
  EXPECT_EQ(web.GetCommand(), L"");
  web.SetAttribute(L"name", L"browser");
  EXPECT_EQ(web.GetName(), L"browser");
  EXPECT_EQ(web.GetInterface(L"ZovWebView"), &web);
  EXPECT_TRUE(Take().empty());

  // Attached, a change to anything but "true" makes the view at once.
  CZovWebViewUI* now = Make({}, L"g");
  Take();
  now->SetAttribute(L"delaycreate", L"no");
  EXPECT_NE(now->GetView(), nullptr);
  // No Move entry here, because the control has not been laid out. The double space in the
  // CreateView entry is the empty URL.
  EXPECT_EQ(Take(), (Entries{L"host1: Init", L"host1: CreateView  []", L"ui: created", L"notify: create_view",
                             L"v1: SetListener", L"v1: SetAdvanceListener"}));
}

// Follows a URL from LoadUrl through the creation report. One given before the view is ready is
// held back, then navigated to once.
TEST_F(WebViewUITest, AUrlIsLoadedOnceAfterCreationAndSetUrlLoadsNothing) {
  CZovWebViewUI* web = Make({}, L"g2");
  web->SetPos(RECT{0, 0, 100, 50});
  web->LoadUrl(L"http://10.0.0.1/login");  // the view exists but is not ready
  Take();
  RecordingView* v1 = engine_.View(1);
  // A made-up handle that names no window; the test checks that the control picks it up from the
  // view.
  v1->root_window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x1234));
  v1->listener->OnViewCreated(v1);
  // The report makes the control fetch the root window, repeat its last layout rectangle and then
  // load the held URL. This view becomes ready here, not when CreateView returns.
  EXPECT_EQ(Take(), (Entries{L"v1: GetAttribute root_window", L"v1: Move 0,0,100,50",
                             L"v1: Navigate http://10.0.0.1/login []"}));
  EXPECT_TRUE(web->IsViewReady());
  EXPECT_EQ(web->GetRootWindow(), reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x1234)));
  // Reported again: nothing pending, nothing loaded.
  v1->listener->OnViewCreated(v1);
  // The root window is read again, but neither the move nor the navigation is repeated.
  EXPECT_EQ(Take(), Entries{L"v1: GetAttribute root_window"});
  // SetUrl just stores the address, even on a ready view; LoadUrl is the call that navigates.
  web->SetUrl(L"http://10.0.0.1/play");
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(web->GetUrl(), L"http://10.0.0.1/play");
  // On a ready view LoadUrl navigates at once.
  web->LoadUrl(L"http://b.c/next");
  // A direct load also sends the position again before navigating.
  EXPECT_EQ(Take(), (Entries{L"v1: Move 0,0,100,50", L"v1: Navigate http://b.c/next []"}));
}

// Checks first which parent domains an address yields, then that their cookies reach the view
// before the page is loaded.
TEST_F(WebViewUITest, ParentDomainCookiesAreCopiedBeforeNavigating) {
  // Parents are listed from the widest inwards, without the host itself: a.b.c.d gives c.d, then
  // b.c.d. The scheme is kept and the port dropped. IP addresses, hosts of one or two labels,
  // empty labels, a trailing dot and bracketed hosts give nothing.
  static const struct {
    const wchar_t* url;
    Entries urls;
  } kCases[] = {
      {L"http://a.b.c.d/x?y=1", {L"http://c.d", L"http://b.c.d"}},
      {L"https://www.game.example.com:8443/", {L"https://example.com", L"https://game.example.com"}},
      {L"http://10.0.0.1/login", {}},
      {L"http://b.c/", {}},
      {L"http://localhost/", {}},
      {L"http://a.b..c.d/", {}},
      {L"http://a.b.c.d./", {}},
      {L"http://[fe80::1.2.3]/", {}},
      {L"about:blank", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
    EXPECT_EQ(web::ParentDomainCookieUrls(c.url), c.urls);
  }
  // A long address is read up to its "?" when that comes early enough.
  const std::wstring long_query = L"http://a.b.c.d/p?" + std::wstring(2000, L'q');
  EXPECT_EQ(web::ParentDomainCookieUrls(long_query), (Entries{L"http://c.d", L"http://b.c.d"}));

  // The copy reads the system's store, HTTP-only cookies included.
  ASSERT_TRUE(::InternetSetCookieW(L"http://c.d/", nullptr, L"top=1; domain=c.d; expires=Sat, 01-Jan-2050 00:00:00 GMT"));
  ASSERT_TRUE(::InternetSetCookieW(L"http://b.c.d/", nullptr, L"mid=2; domain=b.c.d; expires=Sat, 01-Jan-2050 00:00:00 GMT"));
  CZovWebViewUI* web = Make({{L"url", L"http://a.b.c.d/x"}}, L"g3");
  web->SetPos(RECT{0, 0, 10, 10});
  Take();
  engine_.View(1)->listener->OnViewCreated(engine_.View(1));
  const Entries log = Take();
  // Five entries: the root window query, one SetCookie for each of the two parents, one entry not
  // checked here, and Navigate last.
  ASSERT_EQ(log.size(), 5u);
  // rfind with position 0 is a prefix test. The cookie text is searched rather than compared
  // whole, as the store may hold other cookies for the domain.
  EXPECT_EQ(log[1].rfind(L"v1: SetCookie http://c.d [", 0), 0u) << log[1];
  EXPECT_NE(log[1].find(L"top=1"), std::wstring::npos) << log[1];
  EXPECT_EQ(log[2].rfind(L"v1: SetCookie http://b.c.d [", 0), 0u) << log[2];
  EXPECT_NE(log[2].find(L"mid=2"), std::wstring::npos) << log[2];
  EXPECT_EQ(log[4].rfind(L"v1: Navigate http://a.b.c.d/x [", 0), 0u) << log[4];
}

// Follows one control through closing, the delayed destruction of its view and the creation of a
// second view.
TEST_F(WebViewUITest, ClosingDestroysTheViewAndACreatedAgainGetsTheFlag) {
  CZovWebViewUI* web = Make({{L"url", L"http://b.c/"}}, L"g4");
  web->SetPos(RECT{0, 0, 10, 10});
  RecordingView* v1 = engine_.View(1);
  v1->listener->OnViewCreated(v1);
  Take();
  // The closing report does not destroy the view inside the engine's callback; the control still
  // holds it afterwards.
  v1->listener->OnViewClosing(v1);
  EXPECT_NE(web->GetView(), nullptr);
  // The 100 ms timer is delivered through the message loop.
  const DWORD start = ::GetTickCount();
  // A test has no message loop of its own, so this pumps messages until the view is released, for
  // at most 10 seconds. The unsigned subtraction stays right if the tick count wraps.
  while (!v1->released && ::GetTickCount() - start < 10000) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::Sleep(5);
  }
  // The view is detached before it is released. It was the last of its group, so the host goes
  // too.
  EXPECT_EQ(Take(), (Entries{L"v1: Detach 0", L"v1: Release", L"host1: Release"}));
  EXPECT_EQ(web->GetView(), nullptr);
  EXPECT_FALSE(web->IsViewReady());

  // The next layout makes a new view; its creation report passes the flag
  // and loads the URL again.
  web->SetPos(RECT{0, 0, 10, 10});
  RecordingView* v2 = engine_.View(2);
  ASSERT_NE(v2, nullptr);
  Take();
  v2->listener->OnViewCreated(v2);
  // SetFlag 0 is the extra step for a recreated view, sent before the move and the navigation. The
  // URL survived the first view's destruction.
  EXPECT_EQ(Take(), (Entries{L"v2: GetAttribute root_window", L"v2: SetFlag 0", L"v2: Move 0,0,10,10",
                             L"v2: Navigate http://b.c/ []"}));
  // A timer event with another id is not the closing timer.
  SkinUI::TUIEvent other;
  other.kind = SkinUI::UIEventKind::Timer;
  other.wparam = 71;
  web->DoEvent(other);
  EXPECT_NE(web->GetView(), nullptr);
}

// Checks how long a tab group's host lives as its views come and go.
TEST_F(WebViewUITest, ViewsOfOneTabGroupShareAHostReleasedWithTheLast) {
  auto* root = new SkinUI::CVerticalLayoutUI();
  auto* a = new CZovWebViewUI(L"", L"shared");
  auto* b = new CZovWebViewUI(L"", L"shared");
  auto* c = new CZovWebViewUI(L"", L"other");
  root->Add(a);
  root->Add(b);
  root->Add(c);
  manager_.AttachDialog(root);
  // Views are numbered in creation order: a gets v1 and b gets v2, both from host1, while c gets
  // v3 from host2.
  for (CZovWebViewUI* w : {a, b, c}) w->SetPos(RECT{0, 0, 10, 10});
  SkinUIMultiTabWebView* registry = SkinUIMultiTabWebView::GetInstance();
  EXPECT_EQ(engine_.hosts.size(), 2u);
  EXPECT_EQ(registry->GetTabWebViewCount(L"shared"), 2);
  Take();
  a->DestroyView();
  // No host release yet: b's view still uses host1.
  EXPECT_EQ(Take(), (Entries{L"v1: Detach 0", L"v1: Release"}));
  EXPECT_EQ(registry->GetTabWebViewCount(L"shared"), 1);
  root->Remove(b);  // deleting the control destroys its view
  EXPECT_EQ(Take(), (Entries{L"v2: Detach 0", L"v2: Release", L"host1: Release"}));
  EXPECT_EQ(registry->GetTabWebViewCount(L"shared"), 0);
  // A new view of the group gets a new host.
  a->SetPos(RECT{0, 0, 10, 10});
  // Numbers are not reused: host2 still serves the other group, so the new host is the third.
  EXPECT_EQ(Take()[0], L"host3: Init");
  EXPECT_EQ(registry->GetTabWebViewCount(L"shared"), 1);
  // A host that fails its Init is not kept.
  engine_.host_init_result = 0;
  EXPECT_EQ(registry->GetMultiTabWebView(L"fresh"), nullptr);
  // A group that never kept a host reads -1, while one whose last view has gone reads 0, as
  // checked above.
  EXPECT_EQ(registry->GetTabWebViewCount(L"fresh"), -1);
}

// Checks how the control's two visibility flags combine, and which engine events it passes on to
// the window's listener.
TEST_F(WebViewUITest, VisibilityAndEventsReachTheEngineAndTheWindow) {
  // Stands for the window's own event listener; each entry starts with "window:" to set it apart
  // from engine calls.
  struct Forwarded : ZovWebView::IWebViewListener {
    explicit Forwarded(webview_test::Journal* j) : journal(j) {}
    webview_test::Journal* journal;
    void OnViewCreated(ZovWebView::IWebView*) override { journal->Add(L"window: created"); }
    void OnViewShown(ZovWebView::IWebView*) override { journal->Add(L"window: shown"); }
    void OnViewClosing(ZovWebView::IWebView*) override { journal->Add(L"window: closing"); }
    void OnViewClosed(ZovWebView::IWebView*) override { journal->Add(L"window: closed"); }
    void OnLoadProgress(ZovWebView::IWebView*, int s, int p) override {
      journal->Add(L"window: progress " + std::to_wstring(s) + L" " + std::to_wstring(p));
    }
    void OnDocumentReady(ZovWebView::IWebView*) override { journal->Add(L"window: ready"); }
    void OnUrlChanged(ZovWebView::IWebView*, const wchar_t* u) override { journal->Add(L"window: url " + std::wstring(u)); }
    void OnTitleChanged(ZovWebView::IWebView*, const wchar_t* t) override { journal->Add(L"window: title " + std::wstring(t)); }
    void OnNewView(ZovWebView::IWebView*, const wchar_t* u) override { journal->Add(L"window: new " + std::wstring(u)); }
  } window(&engine_.journal);
  CZovWebViewUI* web = Make({}, L"g5");
  web->SetEventListener(&window);
  web->SetPos(RECT{0, 0, 10, 10});
  RecordingView* v = engine_.View(1);
  Take();
  // The view shows only while both flags are set, and each call sends the combined state even when
  // it is unchanged: hidden, still hidden, shown, hidden.
  web->SetVisible(false);
  web->SetInternVisible(true);  // still hidden by its own flag
  web->SetVisible(true);
  web->SetInternVisible(false);
  EXPECT_EQ(Take(), (Entries{L"v1: Show 0", L"v1: Show 0", L"v1: Show 1", L"v1: Show 0"}));
  v->listener->OnViewShown(v);
  v->listener->OnLoadProgress(v, 1, 50);
  v->listener->OnDocumentReady(v);
  v->listener->OnUrlChanged(v, L"http://b.c/2");
  v->listener->OnTitleChanged(v, L"T");
  v->listener->OnNewView(v, L"http://b.c/new");
  v->listener->OnViewClosed(v);
  // Ends at the control: the expected list below has no entry for it.
  v->advance_listener->OnAdvanceEvent(v, 1, 2, 3);
  EXPECT_EQ(Take(), (Entries{L"window: shown", L"window: progress 1 50", L"window: ready", L"window: url http://b.c/2",
                             L"window: title T", L"window: new http://b.c/new", L"window: closed"}));
  // Events after this are dropped. It also clears the control's pointer to the local listener,
  // which is destroyed before the fixture's manager.
  web->SetEventListener(nullptr);
  v->listener->OnDocumentReady(v);
  EXPECT_TRUE(Take().empty());
}

// Builds the control from skin XML, so the tag name, its attributes and the deferred creation are
// tested together.
TEST_F(WebViewUITest, TheBuilderMakesTheControlFromItsTag) {
  SkinUI::CSkinBuilder builder;
  const std::string doc =
      "<Window><VerticalLayout><ZovWebView name=\"browser\" tab_group=\"tg\" url=\"http://b.c/\" "
      "engine=\"ie\" cmd=\"--c\"/></VerticalLayout></Window>";
  SkinUI::CControlUI* root = builder.CreateFromMemory(doc.data(), doc.size(), nullptr, &manager_);
  ASSERT_NE(root, nullptr);
  manager_.AttachDialog(root);
  // static_cast checks nothing at run time; the interface name asked for is what vouches for the
  // type.
  auto* web = static_cast<CZovWebViewUI*>(manager_.FindControl(L"browser")->GetInterface(L"ZovWebView"));
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->GetTabGroup(), L"tg");
  EXPECT_EQ(web->GetUrl(), L"http://b.c/");
  EXPECT_EQ(web->GetEngineKind(), 1);
  EXPECT_EQ(web->GetCommand(), L"--c");
  EXPECT_TRUE(Take().empty());
  manager_.LayoutRoot(RECT{0, 0, 200, 100});
  // The control fills the 200x100 layout. On the factory path the view starts at about:blank
  // although a URL is set.
  EXPECT_EQ(Take()[0], L"factory: CreateView 1 about:blank [--c] 200x100");
}

}  // namespace

namespace {

// Makes a visible 200x100 window, a child when a parent is given and top-level otherwise.
// Destroying the top one destroys its children too.
HWND MakeWindow(const wchar_t* cls, HWND parent) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = cls;
  ::RegisterClassW(&wc);  // a second registration fails harmlessly
  const DWORD style = parent ? (WS_CHILD | WS_VISIBLE) : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  return ::CreateWindowW(cls, L"", style, 0, 0, 200, 100, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

// Uses real windows, because the result is read back from the system's keyboard focus.
TEST_F(WebViewUITest, FocusGoesToTheEnginesInnerWindow) {
  HWND root = MakeWindow(L"NqEngineRoot", nullptr);
  ASSERT_NE(root, nullptr);
  // Builds the nesting the control has to walk: root, then the browser window, then the widget
  // that should receive the focus.
  HWND browser = MakeWindow(L"CefBrowserWindow", root);
  HWND widget = MakeWindow(L"Chrome_widgetWin_0", browser);
  // A sibling outside that chain, used further down to show that the focus has not moved.
  HWND other = MakeWindow(L"NqOther", root);
  ASSERT_NE(widget, nullptr);
  ASSERT_NE(other, nullptr);

  CZovWebViewUI* web = Make({}, L"g6");
  web->SetPos(RECT{0, 0, 10, 10});
  RecordingView* v = engine_.View(1);
  // Must be set before the creation report, which is when the control reads it.
  v->root_window = root;
  v->listener->OnViewCreated(v);
  ASSERT_EQ(web->GetRootWindow(), root);

  manager_.SetFocus(web);
  EXPECT_TRUE(web->IsFocused());
  EXPECT_EQ(::GetFocus(), widget);

  // Hidden, or a missing link in the chain: the engine's focus is left alone.
  ::SetFocus(other);
  manager_.SetFocus(nullptr);
  // Changes the setting but not the existing Chromium view. The control still becomes focused
  // within the skin, while the system focus stays on the other window.
  web->SetAttribute(L"engine", L"ie");
  manager_.SetFocus(web);
  EXPECT_EQ(::GetFocus(), other);
  EXPECT_TRUE(web->IsFocused());
  ::DestroyWindow(root);
  // The view still belongs to its tab group, whatever the engine setting now.
  engine_.journal.Take();
  web->DestroyView();
  EXPECT_EQ(Take(), (Entries{L"v1: Detach 0", L"v1: Release", L"host1: Release"}));
}

}  // namespace
