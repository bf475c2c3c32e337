#include "web/web_browser_logic_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/game_config.h"
#include "base/thread_pool.h"
#include "skinui/ui_manager.h"
#include "tests/app/config_test_support.h"
#include "tests/support/test_support.h"
#include "tests/web/recording_webview.h"
#include "web/multi_tab_webview.h"
#include "web/webview_ui.h"

namespace {

using SkinUI::CZovWebViewUI;
using webview_test::RecordingEngine;
using webview_test::RecordingView;
using Entries = std::vector<std::wstring>;

using config_test::NewLogRecords;

// Waits for |done| with a generous limit; the pool answers on its own threads.
template <class Predicate>
bool WaitFor(Predicate done) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    // The unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and
    // a current tick of 0x10 give 0x20, 32 ms.
    if (::GetTickCount() - start > 20000) return false;
    ::Sleep(2);
  }
  return true;
}

class WebBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test searches a log that is
    // not being captured.
    ASSERT_TRUE(config_test::LogCapture::Get().ok());
    SkinUIMultiTabWebView::Engine entry;
    // These hooks capture the fixture and the factory hook hands out a member's address, so the
    // singleton may hold them only while this fixture lives; TearDown takes them back.
    entry.get_factory = [this]() -> ZovWebView::IWebViewFactory* { return &engine_.factory; };
    entry.to_ex = [this](ZovWebView::IWebView* view) { return engine_.ToEx(view); };
    entry.create_multi_tab = [this] { return engine_.NewHost(); };
    SkinUIMultiTabWebView::GetInstance()->SetEngine(std::move(entry));

    auto config = std::make_shared<GameConfig>();
    // The two lower levels are only appended here, not created; the first test checks that the
    // directory exists once a page has been opened.
    cache_dir_ = test_support::MakeTempDir(L"webcache") + L"\\Brev\\cef_cache";
    config->cef_cache_dir = cache_dir_;
    // The origin of this address decides which pages may call the client. The charge address is on
    // another host, so the tests can show that being configured is not enough.
    config->login_url = L"http://game.example.com/login?pid=1";
    config->charge_url_format = L"https://pay.example.com/charge";
    browser_.SetGameConfig(config);
    browser_.SetCommandHandler([this](const wchar_t** args, int count, std::wstring& reply) {
      // A call is noted as its argument count and then its arguments: {"a", "b"} becomes "2|a|b".
      // The count keeps a missing argument apart from an empty one.
      std::wstring call = std::to_wstring(count);
      for (int i = 0; i < count; ++i) call += L"|" + std::wstring(args[i]);
      {
        std::lock_guard<std::mutex> guard(calls_lock_);
        calls_.push_back(call);
        on_worker_ = ::GetCurrentThreadId() != main_thread_;
      }
      // Runs after the lock is released. The flood test parks two workers in here at once; with
      // the lock still held, the second would never arrive.
      if (handler_extra_) handler_extra_();
      // "silent" leaves the reply untouched, which lets a test see what the bridge returns when a
      // handler answers nothing.
      if (count > 0 && std::wstring(args[0]) != L"silent") reply = L"reply:" + std::wstring(args[0]);
    });
    control_ = new CZovWebViewUI(L"", L"tabs");
    manager_.AttachDialog(control_);
    // Drops the records written during set-up, so the first search in a test does not match them.
    NewLogRecords();
  }
  // The fixture's members are destroyed after this, so clearing the hooks here leaves the
  // singleton with no pointers into a dead fixture.
  void TearDown() override { SkinUIMultiTabWebView::GetInstance()->SetEngine({}); }

  // Attached, initialised, a page loaded and reported created.
  RecordingView* Open(const wchar_t* url) {
    browser_.AttachControl(control_);
    EXPECT_TRUE(browser_.Init());
    browser_.LoadUrl(url);
    RecordingView* view = engine_.View(1);
    view->listener->OnViewCreated(view);
    return view;
  }
  std::vector<std::wstring> Calls() {
    // Returns a copy made under the lock, because workers may still be appending while the test
    // compares.
    std::lock_guard<std::mutex> guard(calls_lock_);
    return calls_;
  }

  const DWORD main_thread_ = ::GetCurrentThreadId();
  RecordingEngine engine_;
  SkinUI::CUIManager manager_;
  CZovWebViewUI* control_ = nullptr;
  std::wstring cache_dir_;
  std::mutex calls_lock_;
  std::vector<std::wstring> calls_;
  bool on_worker_ = false;
  std::function<void()> handler_extra_;
  // Declared last and so destroyed first, while the engine, the manager and the handler's state it
  // refers to still exist.
  WebBrowserLogicBase browser_;
};

TEST_F(WebBrowserTest, TheEngineGetsItsStartArgumentsBeforeAnyListener) {
  browser_.LoadUrl(L"http://game.example.com/");  // no control yet: nothing
  EXPECT_TRUE(engine_.journal.Take().empty());
  RecordingView* view = Open(L"http://game.example.com/login");
  const std::wstring expected =
      L"--user-agent=\"Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      L"Chrome/49.0.2623.110 Safari/537.36\" --allow-universal-access-from-files  --cache_path=" +
      cache_dir_ + L" --log_file=" + cache_dir_ + L"\\cef.log";
  // Comparing the whole list pins the order as well as the content: the start arguments come
  // before both listeners, and navigation follows the cookie. The cookie goes to example.com, the
  // parent domain of the page's host.
  EXPECT_EQ(engine_.journal.Take(),
            (Entries{L"host1: Init", L"host1: CreateView http://game.example.com/login []",
                     L"v1: SetAttribute special_command 0 " + expected, L"v1: SetListener", L"v1: SetAdvanceListener",
                     L"v1: GetAttribute root_window", L"v1: SetCookie http://example.com []", L"v1: Move 0,0,0,0",
                     L"v1: Navigate http://game.example.com/login []",
                     L"v1: RegisterFunction InvokeCpp", L"v1: RegisterFunction AsyncInvokeCpp"}));
  EXPECT_EQ(view->function, &browser_.cpp_bridge());
  EXPECT_TRUE(test_support::FileExists(cache_dir_));
  // The attribute check cannot stand alone: for a missing path the call returns
  // INVALID_FILE_ATTRIBUTES, all bits set, which includes the directory bit. The existence check
  // before it rules that out.
  EXPECT_EQ(::GetFileAttributesW(cache_dir_.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

  // A view the engine does not vouch for gets no arguments and no bridges.
  RecordingView stranger(&engine_.journal, L"stranger");
  browser_.OnWebViewCreated(&stranger);
  static_cast<ZovWebView::IWebViewListener&>(browser_).OnViewCreated(&stranger);
  EXPECT_TRUE(engine_.journal.Take().empty());
  EXPECT_EQ(stranger.function, nullptr);
}

TEST_F(WebBrowserTest, SynchronousCallsAnswerThroughTheResultBuffer) {
  RecordingView* view = Open(L"http://game.example.com/login");
  engine_.journal.Take();
  std::wstring reply;
  EXPECT_EQ(view->PageCalls(L"InvokeCpp", {L"{\"cmd\":\"GetChannel\"}", L"second"}, &reply), 0);
  EXPECT_EQ(reply, L"reply:{\"cmd\":\"GetChannel\"}");
  EXPECT_EQ(view->PageCalls(L"InvokeCpp", {L"silent"}, &reply), 0);
  // The earlier reply must be replaced by an empty one, not left in place.
  EXPECT_EQ(reply, L"");
  // Function names are case-sensitive. An unknown name returns 1 and never reaches the handler, so
  // the list below holds two calls, not three.
  EXPECT_EQ(view->PageCalls(L"invokecpp", {L"x"}, &reply), 1);
  EXPECT_EQ(Calls(), (Entries{L"2|{\"cmd\":\"GetChannel\"}|second", L"1|silent"}));
  EXPECT_FALSE(on_worker_);

  // The buffer holds the reply and a second terminator.
  wchar_t* raw = nullptr;
  const wchar_t* args[] = {L"ab"};
  ASSERT_EQ(view->function->Execute(L"InvokeCpp", args, 1, &raw), 0);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::wstring(raw), L"reply:ab");
  // "reply:ab" fills indexes 0 to 7, so the terminators are at 8 and 9.
  EXPECT_EQ(raw[8], L'\0');
  EXPECT_EQ(raw[9], L'\0');
  // The caller gives the result buffer back to the bridge that produced it.
  view->function->FreeResult(raw);

  // A handler may call the page and register functions from inside a call.
  handler_extra_ = [this] {
    browser_.NotifyPage(L"{\"close\":1}");
    browser_.cpp_bridge().RegisterFunction(L"Late", [](const wchar_t**, int, wchar_t**) {});
  };
  engine_.journal.Take();
  // A bridge that held a non-recursive lock around the handler, and took it again to register a
  // function, would hang here.
  EXPECT_EQ(view->PageCalls(L"InvokeCpp", {L"nested"}, &reply), 0);
  EXPECT_EQ(reply, L"reply:nested");
  EXPECT_EQ(engine_.journal.Take(),
            (Entries{L"v1: CallPageFunction OnInvokeJS [{\"close\":1}]", L"v1: RegisterFunction Late"}));
}

TEST_F(WebBrowserTest, AsynchronousCallsAnswerFromTheWorkerPool) {
  RecordingView* view = Open(L"http://game.example.com/login");
  engine_.journal.Take();
  // One and three arguments lie on either side of the required two, the key and the request. Both
  // calls still return 0; the error shows only in the log.
  for (std::vector<const wchar_t*> args : {std::vector<const wchar_t*>{L"k"},
                                           std::vector<const wchar_t*>{L"k", L"r", L"extra"}}) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(view->PageCalls(L"AsyncInvokeCpp", args, nullptr), 0);
    EXPECT_NE(NewLogRecords().find("Param error"), std::string::npos);
  }
  EXPECT_EQ(view->PageCalls(L"AsyncInvokeCpp", {L"key7", L"{\"cmd\":\"GetChannel\"}"}, nullptr), 0);
  // Peek leaves the entry in the journal for the Take that follows.
  ASSERT_TRUE(WaitFor([&] { return !engine_.journal.Peek().empty(); }));
  EXPECT_EQ(engine_.journal.Take(),
            Entries{L"v1: CallPageFunction OnAsyncInvokeJS [key7] [reply:{\"cmd\":\"GetChannel\"}]"});
  // Only the request reached the handler, on a worker; the bad calls never did.
  EXPECT_EQ(Calls(), Entries{L"1|{\"cmd\":\"GetChannel\"}"});
  EXPECT_TRUE(on_worker_);
}

// A page that floods asynchronous calls while the workers are busy gets the
// ones beyond the queue's bound refused and logged; the engine's thread
// never waits for room.
TEST_F(WebBrowserTest, AFloodOfAsynchronousCallsIsRefusedNotWaitedOut) {
  RecordingView* view = Open(L"http://game.example.com/login");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> waiting{0};
  handler_extra_ = [&] {
    ++waiting;
    opened.wait();
  };
  // One call per worker blocks it; then the queue fills.
  int sent = 0;
  // Leaves the loop only when both calls are inside the handler at the same time. Both workers are
  // then held and the queue is empty, so the count below starts from zero.
  while (waiting.load() < 2) {
    if (sent < 2) {
      view->PageCalls(L"AsyncInvokeCpp", {L"k", L"silent"}, nullptr);
      ++sent;
    }
    ::Sleep(1);
  }
  NewLogRecords();
  for (size_t i = 0; i < base::ThreadPool::kMaxQueue; ++i) {
    view->PageCalls(L"AsyncInvokeCpp", {L"k", L"silent"}, nullptr);
  }
  EXPECT_EQ(NewLogRecords().find("queue full"), std::string::npos);
  // A refused call still returns 0, so the log record is what tells it from an accepted one.
  EXPECT_EQ(view->PageCalls(L"AsyncInvokeCpp", {L"k", L"silent"}, nullptr), 0);
  EXPECT_NE(NewLogRecords().find("AsyncInvokeCpp, queue full, call refused"), std::string::npos);
  // The queued calls then answer no page: the flood drains without a
  // record each.
  browser_.Uninit();
  gate.set_value();
  // The total is the two held calls plus the kMaxQueue queued ones; the refused call is not among
  // them.
  ASSERT_TRUE(WaitFor([&] { return Calls().size() == base::ThreadPool::kMaxQueue + 2; }));
}

TEST_F(WebBrowserTest, PageCallsComeOnlyFromTheGamesOwnPages) {
  RecordingView* view = Open(L"http://game.example.com/login");
  // The refused rows include a host that merely begins with the login host, which a prefix
  // comparison would accept, and the right host on another port.
  static const struct {
    const wchar_t* page;
    bool allowed;
  } kCases[] = {
      {L"http://game.example.com/play", true},
      {L"https://game.example.com/login", true},  // the login origin's https twin
      {L"https://pay.example.com/charge?x=1", false},  // top-up pages open in the system browser
      {L"http://outside-login.test/oauth", false},
      {L"http://game.example.com.evil.test/", false},
      {L"http://game.example.com:8080/", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.page)));
    // Reports a new address without navigating; the calls that follow are judged by it.
    view->listener->OnUrlChanged(view, c.page);
    EXPECT_EQ(control_->GetUrl(), c.page);
    // No lock is needed: this test has made only synchronous calls so far, and those run on this
    // thread.
    calls_.clear();
    std::wstring reply;
    // Refused and allowed calls both return 0; the reply, the handler's count and the log tell
    // them apart.
    EXPECT_EQ(view->PageCalls(L"InvokeCpp", {L"x"}, &reply), 0);
    EXPECT_EQ(reply, c.allowed ? L"reply:x" : L"");
    EXPECT_EQ(Calls().size(), c.allowed ? 1u : 0u);
    const std::string log = NewLogRecords();
    EXPECT_EQ(log.find("refused InvokeCpp") != std::string::npos, !c.allowed) << log;
  }
  // Refused asynchronous calls get no answer either.
  engine_.journal.Take();
  // The loop left the page at its last row, the :8080 address, so this call is refused. Only k2,
  // sent after the move back, may show in the journal.
  EXPECT_EQ(view->PageCalls(L"AsyncInvokeCpp", {L"k", L"x"}, nullptr), 0);
  view->listener->OnUrlChanged(view, L"http://game.example.com/play");
  EXPECT_EQ(view->PageCalls(L"AsyncInvokeCpp", {L"k2", L"y"}, nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return !engine_.journal.Peek().empty(); }));
  EXPECT_EQ(engine_.journal.Take(), Entries{L"v1: CallPageFunction OnAsyncInvokeJS [k2] [reply:y]"});
}

TEST_F(WebBrowserTest, NewWindowsGoToThePosterAndClosingDetachesTheBridges) {
  EXPECT_FALSE(browser_.NotifyPage(L"early"));  // no view yet
  EXPECT_TRUE(engine_.journal.Take().empty());
  RecordingView* view = Open(L"http://game.example.com/login");
  EXPECT_TRUE(browser_.NotifyPage(L"{\"a\":1}"));

  // Without a poster the open is dropped; the record is written either way.
  view->listener->OnNewView(view, L"http://b.c/new");
  EXPECT_NE(NewLogRecords().find("open url ShellExecuteWhttp://b.c/new"), std::string::npos);
  std::vector<std::function<void()>> posted;
  // Keeps the tasks without running them, so no system browser starts and their number can be
  // checked.
  browser_.SetPoster([&posted](std::function<void()> task) {
    posted.push_back(std::move(task));
    return true;
  });
  // A null address is handled as one without a scheme: it is logged as "(none)" and nothing is
  // posted.
  view->listener->OnNewView(view, nullptr);
  EXPECT_NE(NewLogRecords().find("WebBrowserBase::OnNewView, refused scheme (none)"), std::string::npos);
  EXPECT_TRUE(posted.empty());
  // Only web addresses leave; anything else is dropped with a record naming
  // its scheme.
  static const struct {
    const wchar_t* url;
    const char* scheme;
  } kRefused[] = {
      {L"ms-msdt:/id PCWDiagnostic", "ms-msdt"}, {L"search-ms:query=x", "search-ms"},
      {L"file:///C:/windows/system32/calc.exe", "file"}, {L"javascript:alert(1)", "javascript"},
      {L"\\\\evil\\share\\x.exe", "(none)"}, {L"\u00a0--gpu-launcher=calc", "(none)"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.scheme);
    view->listener->OnNewView(view, c.url);
    const std::string log = NewLogRecords();
    EXPECT_NE(log.find(std::string("WebBrowserBase::OnNewView, refused scheme ") + c.scheme), std::string::npos)
        << log;
    // A refused address must not leave the record of an open either, since that record is written
    // even when no poster is set.
    EXPECT_EQ(log.find("open url ShellExecuteW"), std::string::npos) << log;
  }
  EXPECT_TRUE(posted.empty());
  view->listener->OnNewView(view, L"http://b.c/new");
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(control_->GetUrl(), L"http://game.example.com/login");  // the window did not move

  // Once the engine closes the view nothing may call it any more.
  engine_.journal.Take();
  view->listener->OnViewClosing(view);
  EXPECT_FALSE(browser_.NotifyPage(L"late"));
  EXPECT_TRUE(engine_.journal.Take().empty());

  EXPECT_TRUE(browser_.Uninit());
  EXPECT_EQ(browser_.control(), nullptr);
  browser_.LoadUrl(L"http://game.example.com/again");
  EXPECT_TRUE(engine_.journal.Take().empty());
}

TEST_F(WebBrowserTest, UninitDetachesFromTheEngineAndTheControl) {
  RecordingView* view = Open(L"http://game.example.com/login");
  engine_.journal.Take();
  EXPECT_TRUE(browser_.Uninit());
  // The page functions are withdrawn before the callbacks are cleared.
  EXPECT_EQ(engine_.journal.Take(), (Entries{L"v1: UnregisterFunctions 0", L"v1: ClearCallbacks"}));
  EXPECT_FALSE(browser_.NotifyPage(L"x"));
  // The same result as for an unknown name: the bridge no longer offers InvokeCpp, even to a page
  // that is still open.
  EXPECT_EQ(view->PageCalls(L"InvokeCpp", {L"x"}, nullptr), 1);
  // The control no longer reports to the browser.
  view->listener->OnUrlChanged(view, L"http://game.example.com/elsewhere");
  EXPECT_TRUE(engine_.journal.Take().empty());
}

}  // namespace
