/*
 * Checks which page addresses count as the game's own and how the two bridges carry calls between
 * native code and a page. The origin tests feed tables of addresses to pure functions. The bridge
 * tests replace the engine with a recording view: a page call goes through its PageCalls into the
 * native bridge, and a script call goes from the other bridge into its CallPageFunction.
 * Expectations are then read from the view's journal, from the handlers' replies and from new log
 * records. Journal and log are drained as they are read, so the order of the checks matters. The
 * last test uses real threads and a view of its own to check detaching.
 */
#include "web/js_web_view_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/config_test_support.h"
#include "tests/web/recording_webview.h"
#include "web/page_origin.h"

namespace {

using webview_test::Journal;
using webview_test::RecordingView;

using config_test::NewLogRecords;

// The trusted set shared by the origin table and the native bridge tests: one http and one https
// origin, on different hosts. Because the schemes differ, a row can swap only the scheme and
// expect a refusal.
web::TrustedOrigins GameOrigins() {
  web::TrustedOrigins origins;
  origins.Add(L"http://game.example.com/login?pid=1");
  origins.Add(L"https://pay.example.com/charge");
  origins.Add(L"");             // an unset address trusts nothing
  origins.Add(L"about:blank");  // nor does one without a host
  return origins;
}

TEST(PageOriginTest, OnlyTheGamesSchemesHostsAndPortsAreTrusted) {
  static const struct {
    const wchar_t* url;
    bool allowed;
    const wchar_t* refused;  // the host named when refused
  } kCases[] = {
      {L"http://game.example.com/play?a=1#top", true, L""},
      {L"HTTP://Game.Example.COM:80/", true, L""},  // the default port named
      {L"http://game.example.com:0080/", true, L""},
      {L"HTTP://Game.Example.COM:8080/", false, L"game.example.com:8080"},  // another port
      {L"https://pay.example.com:443/x", true, L""},
      {L"https://pay.example.com:8443/", false, L"pay.example.com:8443"},
      {L"http://game.example.com:99999/", false, L"http://game.example.com:99999/"},
      {L"https://pay.example.com", true, L""},
      {L"http://evil.test/game.example.com", false, L"evil.test"},
      {L"http://game.example.com.evil.test/", false, L"game.example.com.evil.test"},
      {L"https://game.example.com/", false, L"game.example.com"},  // another scheme
      {L"http://pay.example.com/", false, L"pay.example.com"},
      {L"http://game.example.com@evil.test/", false, L"evil.test"},
      {L"http://evil.test\\@game.example.com/", false, L"evil.test"},
      {L"http://sub.game.example.com/", false, L"sub.game.example.com"},
      {L"file:///C:/game.example.com/page.html", false, L"file:///C:/game.example.com/page.html"},
      {L"about:blank", false, L"about:blank"},
      {L"http://game.example.com:evil/", false, L"http://game.example.com:evil/"},
      {L"http://[::1]x.game.example.com/", false, L"http://[::1]x.game.example.com/"},
      {L"http://game.example.com[/", false, L"http://game.example.com[/"},
      {L"", false, L""},
  };
  const web::TrustedOrigins origins = GameOrigins();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
    std::wstring refused = L"";
    EXPECT_EQ(origins.Allows(c.url, &refused), c.allowed);
    // Allowed rows expect an empty name here, so a match must not leave a host behind.
    EXPECT_EQ(refused, c.refused);
  }
  // A set nobody has filled must refuse everything, so a forgotten setup blocks pages instead of
  // admitting them.
  EXPECT_TRUE(web::TrustedOrigins().empty());
  EXPECT_FALSE(web::TrustedOrigins().Allows(L"http://game.example.com/"));
  web::PageOrigin v6;
  ASSERT_TRUE(web::ParsePageOrigin(L"http://[::1]:8080/x", &v6));
  // The host keeps its brackets and leaves out the port.
  EXPECT_EQ(v6.host, L"[::1]");
  // "g" is not a hexadecimal digit, so this is no IPv6 address. The same variable is passed again
  // to show that the earlier result stays.
  EXPECT_FALSE(web::ParsePageOrigin(L"http://[::g]/", &v6));
  EXPECT_EQ(v6.host, L"[::1]");  // untouched on failure
}

// The login address's origin with its https twin, and the configured extra
// origins; nothing else of the configuration.
TEST(PageOriginTest, TheGameTrustsItsLoginOriginAndTheListedOnes) {
  static const struct {
    const wchar_t* login;
    const wchar_t* extra;
    const wchar_t* url;
    bool allowed;
  } kCases[] = {
      {L"http://127.0.0.1:28710/login.html", L"", L"http://127.0.0.1:28710/play.html", true},
      {L"http://127.0.0.1:28710/login.html", L"", L"https://127.0.0.1:28710/play.html", true},
      {L"http://127.0.0.1:28710/login.html", L"", L"http://127.0.0.1:9222/json", false},
      {L"http://127.0.0.1:28710/login.html", L"", L"http://localhost:28710/", false},
      {L"http://g.test/login", L"", L"https://g.test/", true},  // default ports: 80 -> 443
      {L"http://g.test/login", L"", L"https://g.test:80/", false},
      {L"https://g.test/login", L"", L"http://g.test/", false},  // never downwards
      {L"http://g.test/login", L"http://play.test:81 https://cdn.test;http://x.test,", L"http://play.test:81/p", true},
      {L"http://g.test/login", L"http://play.test:81 https://cdn.test;http://x.test,", L"https://cdn.test/", true},
      {L"http://g.test/login", L"http://play.test:81 https://cdn.test;http://x.test,", L"http://x.test/", true},
      {L"http://g.test/login", L"http://play.test:81 https://cdn.test;http://x.test,", L"https://x.test/", false},
      {L"http://g.test/login", L"http://play.test:81 https://cdn.test;http://x.test,", L"http://play.test/", false},
      {L"", L"", L"http://g.test/", false},
      {L"about:blank", L"junk", L"about:blank", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.login) + L" | " + c.extra + L" | " + c.url));
    // The set is built anew for each row, so no origin carries over from an earlier one.
    EXPECT_EQ(web::GameTrustedOrigins(c.login, c.extra).Allows(c.url), c.allowed);
  }
}

// What may go to the system browser: http and https only, judged after the
// Unicode spaces Chromium trims before it reads switches.
TEST(PageOriginTest, OnlyWebAddressesLeaveForTheBrowser) {
  // Trimming works on both ends and leaves the rest as written, including the case of "HTTPS". The
  // scheme must be followed by two slashes, which is why "http:/g.test" is refused.
  static const struct {
    const wchar_t* url;
    const wchar_t* trimmed;  // null: refused
  } kCases[] = {
      {L"http://g.test/a", L"http://g.test/a"},
      {L"HTTPS://g.test/", L"HTTPS://g.test/"},
      {L"\u00a0\u3000 https://g.test/\u2003\t", L"https://g.test/"},
      {L"\u00a0--gpu-launcher=calc", nullptr},
      {L"\ufeff\u200b--utility-cmd-prefix=calc", nullptr},
      {L"ms-msdt:/id PCWDiagnostic", nullptr},
      {L"search-ms:query=x&crumb=location:\\\\evil\\share", nullptr},
      {L"javascript:alert(1)", nullptr},
      {L"file:///C:/windows/system32/calc.exe", nullptr},
      {L"\\\\evil\\share\\x.exe", nullptr},
      {L"http:/g.test", nullptr},
      {L"ftp://g.test/", nullptr},
      {L"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
    // The marker text shows that a refused address leaves the output alone, so a caller must test
    // the return value before using it.
    std::wstring trimmed = L"untouched";
    EXPECT_EQ(web::IsWebAddress(c.url, &trimmed), c.trimmed != nullptr);
    EXPECT_EQ(trimmed, c.trimmed ? c.trimmed : L"untouched");
  }
}

// Fixture for calls from a page into native code. It starts with trusted origins and a trusted
// page address but no view, so each test chooses when to attach one.
class CppBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_test::LogCapture::Get().ok());
    bridge_.SetTrustedOrigins(GameOrigins());
    // The recording view does not name the calling document unless a test turns that on, so this
    // recorded address decides whether calls run.
    bridge_.SetPageUrl(L"http://game.example.com/login");
    // Drops whatever has been logged so far, so that a test reads only its own records.
    NewLogRecords();
  }
  // Makes a handler that joins its tag and arguments with "|", so tag "second" called with a and b
  // gives "second|a|b". The text is both noted in calls_ and returned to the page, which lets a
  // test tell a handler that ran from a reply that arrived. The reply is a new[] array that
  // PageCalls hands back through FreeResult.
  CppWebViewBridge::Handler Answer(const std::wstring& tag) {
    return [this, tag](const wchar_t** args, int count, wchar_t** result) {
      std::wstring text = tag;
      for (int i = 0; i < count; ++i) text += L"|" + std::wstring(args[i]);
      calls_.push_back(text);
      *result = new wchar_t[text.size() + 1];
      ::wcscpy(*result, text.c_str());
    };
  }

  // Declaration order matters: the view holds a pointer to the journal, and the bridge is
  // destroyed before both, while they still exist.
  Journal journal_;
  RecordingView view_{&journal_, L"view"};
  CppWebViewBridge bridge_;
  std::vector<std::wstring> calls_;
};

TEST_F(CppBridgeTest, NamesAreAnnouncedOnlyWithAViewAndTheLastHandlerWins) {
  bridge_.RegisterFunction(L"Early", Answer(L"early"));
  EXPECT_TRUE(journal_.Take().empty());
  bridge_.SetView(&view_);
  bridge_.RegisterFunction(L"Fn", Answer(L"first"));
  bridge_.RegisterFunction(L"Fn", Answer(L"second"));
  // Attaching the view did not announce "Early" afterwards. Registering a name twice announces it
  // twice, although only the newer handler is kept.
  EXPECT_EQ(journal_.Take(), (std::vector<std::wstring>{L"view: RegisterFunction Fn", L"view: RegisterFunction Fn"}));
  ASSERT_EQ(view_.function, &bridge_);

  std::wstring reply;
  EXPECT_EQ(view_.PageCalls(L"Fn", {L"a", L"b"}, &reply), 0);
  EXPECT_EQ(reply, L"second|a|b");
  // The early name is known to the bridge even though the engine never heard it.
  EXPECT_EQ(view_.PageCalls(L"Early", {}, &reply), 0);
  EXPECT_EQ(reply, L"early");
  // Names are case-sensitive; an unknown one is 1 and runs nothing.
  EXPECT_EQ(view_.PageCalls(L"fn", {L"x"}, &reply), 1);
  EXPECT_EQ(reply, L"");
  // The replaced handler and the misspelt name left no trace here, so neither ran anything.
  EXPECT_EQ(calls_, (std::vector<std::wstring>{L"second|a|b", L"early"}));

  EXPECT_TRUE(bridge_.Uninit());
  EXPECT_EQ(journal_.Take(), std::vector<std::wstring>{L"view: UnregisterFunctions 0"});
  // The view still points at the bridge after Uninit, so the call does arrive. The result 1, the
  // one for an unknown name, shows that the handlers are gone.
  EXPECT_EQ(view_.PageCalls(L"Fn", {}, &reply), 1);
  EXPECT_TRUE(bridge_.Uninit());  // nothing attached: nothing called
  EXPECT_TRUE(journal_.Take().empty());
}

TEST_F(CppBridgeTest, AForeignPageGetsNoReplyAndOneErrorRecord) {
  bridge_.SetView(&view_);
  bridge_.RegisterFunction(L"Fn", Answer(L"fn"));
  static const struct {
    const wchar_t* page;
    const char* host;
  } kRefused[] = {
      {L"http://evil.test/", "evil.test"},
      {L"http://game.example.com.evil.test/x", "game.example.com.evil.test"},
      {L"https://game.example.com/", "game.example.com"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.host);
    bridge_.SetPageUrl(c.page);
    std::wstring reply = L"untouched";
    // A refusal returns 0, just like a call that ran; only an unknown name gives 1. The empty
    // reply and the log record are what set it apart.
    EXPECT_EQ(view_.PageCalls(L"Fn", {L"x"}, &reply), 0);
    EXPECT_EQ(reply, L"");
    const std::string log = NewLogRecords();
    EXPECT_NE(log.find(std::string("CppWebViewBridge::Execute, refused Fn from host ") + c.host),
              std::string::npos)
        << log;
    // Searches again from just past the first match, so a second record for the same call would
    // fail the test.
    EXPECT_EQ(log.find("CppWebViewBridge::Execute", log.find("CppWebViewBridge::Execute") + 1), std::string::npos);
  }
  EXPECT_TRUE(calls_.empty());
  // Without trusted origins nothing runs, not even the game's own page.
  bridge_.SetTrustedOrigins(web::TrustedOrigins());
  bridge_.SetPageUrl(L"http://game.example.com/");
  EXPECT_EQ(view_.PageCalls(L"Fn", {}, nullptr), 0);
  EXPECT_TRUE(calls_.empty());
  // Restoring the origins is enough to make the function work again: neither the refusals nor the
  // change of origins dropped the registered handler.
  bridge_.SetTrustedOrigins(GameOrigins());
  std::wstring reply;
  EXPECT_EQ(view_.PageCalls(L"Fn", {}, &reply), 0);
  EXPECT_EQ(reply, L"fn");
}

// An engine that names the calling document is believed over the address
// recorded last: a new page's first call is judged as that page's, and a
// call from a frame other than the top one never runs.
TEST_F(CppBridgeTest, TheCallingDocumentIsJudgedNotTheLastRecordedAddress) {
  bridge_.SetView(&view_);
  bridge_.RegisterFunction(L"Fn", Answer(L"fn"));
  // The first two rows set the recorded address and the caller against each other, and the caller
  // wins both ways. The third has a trusted address but is refused for coming from a frame.
  static const struct {
    const wchar_t* recorded;  // the address the UI thread saw last
    const wchar_t* caller;    // the engine's "caller_url"
    bool top;
    bool runs;
    const char* record;  // in the refusal
  } kCases[] = {
      {L"http://game.example.com/login", L"http://evil.test/next", true, false, "from host evil.test"},
      {L"http://evil.test/", L"http://game.example.com/login", true, true, nullptr},
      {L"http://game.example.com/login", L"http://game.example.com/frame", false, false,
       "from a frame http://game.example.com/frame"},
      {L"http://game.example.com/login", L"", false, false, "from a frame "},
      {L"http://game.example.com/login", L"http://game.example.com:81/", true, false, "game.example.com:81"},
  };
  view_.caller_known = true;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.caller)));
    // The count below is per row, so calls from the previous row must go first.
    calls_.clear();
    bridge_.SetPageUrl(c.recorded);
    view_.caller_url = c.caller;
    view_.caller_top = c.top;
    std::wstring reply = L"untouched";
    EXPECT_EQ(view_.PageCalls(L"Fn", {L"x"}, &reply), 0);
    EXPECT_EQ(reply, c.runs ? L"fn|x" : L"");
    EXPECT_EQ(calls_.size(), c.runs ? 1u : 0u);
    // Read for each row, even one that expects no record, so that its text cannot satisfy the next
    // row's search.
    const std::string log = NewLogRecords();
    if (c.record) {
      EXPECT_NE(log.find(c.record), std::string::npos) << log;
    }
  }
  // A caller address too long to read whole is refused, not cut.
  view_.caller_url = L"http://game.example.com/" + std::wstring(9000, L'a');
  // With the call marked as coming from the top frame, only the address can cause the refusal. The
  // recorded address is still the trusted login page from the last row, so falling back to it
  // would wrongly run the handler.
  view_.caller_top = true;
  calls_.clear();
  EXPECT_EQ(view_.PageCalls(L"Fn", {}, nullptr), 0);
  EXPECT_TRUE(calls_.empty());
  // An engine without the attributes: the recorded address decides.
  view_.caller_known = false;
  bridge_.SetPageUrl(L"http://game.example.com/login");
  EXPECT_EQ(view_.PageCalls(L"Fn", {}, nullptr), 0);
  EXPECT_EQ(calls_.size(), 1u);
}

TEST(JsBridgeTest, PageFunctionsNeedAViewAndResultsReachTheirCallback) {
  ASSERT_TRUE(config_test::LogCapture::Get().ok());
  Journal journal;
  RecordingView view(&journal, L"view");
  JsWebViewBridge bridge;
  NewLogRecords();
  EXPECT_TRUE(bridge.Init());
  EXPECT_NE(NewLogRecords().find("JsInterfaceBridge Init"), std::string::npos);

  const wchar_t* args[] = {L"key", L"{\"ok\":1}"};
  // Without a view there is nobody to call, so this must report failure rather than success.
  EXPECT_FALSE(bridge.ExecScript(L"OnAsyncInvokeJS", args, 2));
  bridge.SetView(&view);
  EXPECT_FALSE(bridge.ExecScript(nullptr, args, 2));
  // Neither failed call reached the view, and attaching it made no call on it either.
  EXPECT_TRUE(journal.Take().empty());

  EXPECT_TRUE(bridge.ExecScript(L"OnAsyncInvokeJS", args, 2));
  EXPECT_EQ(journal.Take(), std::vector<std::wstring>{L"view: CallPageFunction OnAsyncInvokeJS [key] [{\"ok\":1}]"});
  EXPECT_EQ(view.callback, &bridge);
  // The log record is checked for the first argument only, while the view received both.
  EXPECT_NE(NewLogRecords().find("ExecScript,fun_name: OnAsyncInvokeJS arg:key"), std::string::npos);
  // A null argument array with a count of zero is a valid call, logged as "(null)".
  EXPECT_TRUE(bridge.ExecScript(L"OnInvokeJS", nullptr, 0));
  EXPECT_NE(NewLogRecords().find("ExecScript,fun_name: OnInvokeJS arg:(null)"), std::string::npos);

  std::vector<std::wstring> results;
  auto keep = [&results](const wchar_t* r) { results.push_back(r ? r : L"(null)"); };
  // The view returns this number as the id of the next call, and the callback is stored under it.
  // Fixing it at 7 lets the lines below answer that call by its id.
  view.next_call_id = 7;
  ASSERT_TRUE(bridge.ExecScript(L"Ask", args, 1, keep));
  bridge.OnExecuteCallback(7, 1, L"failed");  // a failed call is not answered
  EXPECT_NE(NewLogRecords().find("OnExecuteCallback,dwResultCode: <<1"), std::string::npos);
  bridge.OnExecuteCallback(8, 0, L"other");   // nothing stored there
  bridge.OnExecuteCallback(7, 0, L"answer");
  bridge.OnExecuteCallback(7, 0, L"again");
  // One result from four notices: the failure with code 1 left the callback stored, id 8 matched
  // nothing, "answer" was delivered and used the callback up, so "again" found none.
  EXPECT_EQ(results, std::vector<std::wstring>{L"answer"});

  view.next_call_id = 0;  // the engine refuses the call
  EXPECT_FALSE(bridge.ExecScript(L"Ask", args, 1, keep));
  // Empties the journal of the earlier page calls, so that the next check sees only what Uninit
  // does.
  journal.Take();
  EXPECT_TRUE(bridge.Uninit());
  EXPECT_EQ(journal.Take(), std::vector<std::wstring>{L"view: ClearCallbacks"});
  EXPECT_FALSE(bridge.ExecScript(L"Ask", args, 1));
}

// A view that knows whether its holder still has it: a call that begins or
// ends after the release is counted, and each call lasts long enough for a
// release on the UI thread to land inside it.
class LiveView final : public ZovWebView::IWebViewEx {
 public:
  std::atomic<bool> alive{true};
  std::atomic<int> calls{0};
  // A call that overlaps the release adds one and a call that starts after it adds two. The exact
  // number does not matter, since the test accepts only zero.
  std::atomic<int> calls_after_release{0};

  int CallPageFunction(const wchar_t*, ZovWebView::IWebViewExecuteCallback*, const wchar_t**, int) override {
    if (!alive) ++calls_after_release;
    // Counted on entry, before the yields, so the UI thread's wait ends while this call is
    // probably still running.
    ++calls;
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    if (!alive) ++calls_after_release;
    return 1;
  }
  // Only flips the flag. The object itself stays until its owner deletes it, so the counters can
  // still be read after the release.
  void Release() override { alive = false; }

  int GetEngineKind() override { return 2; }
  void SetListener(ZovWebView::IWebViewListener*) override {}
  void Detach(int) override {}
  bool SetCookie(const wchar_t*, const wchar_t*) override { return true; }
  bool Navigate(const wchar_t*, const wchar_t*) override { return true; }
  void Show(bool) override {}
  void Move(const RECT*) override {}
  void SetFlag(bool) override {}
  void Reload() override {}
  void SetAdvanceListener(ZovWebView::IWebViewAdvanceListener*) override {}
  int GetAttribute(const wchar_t*, void*, int*) override { return -1; }
  int SetAttribute(const wchar_t*, const wchar_t*, int) override { return 0; }
  int ExecuteScript(const wchar_t*) override { return 0; }
  void ClearCallbacks() override {}
  int RegisterFunction(const wchar_t*, ZovWebView::IWebViewExecuteFunction*) override { return 0; }
  void UnregisterFunctions(int) override {}
};

// Workers answer pages while the UI thread detaches and releases the view
// (as the web window's destruction does): no call may reach a released view.
TEST(JsBridgeTest, NoPageCallReachesAReleasedView) {
  constexpr int kRounds = 1000;
  JsWebViewBridge bridge;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  // Two workers call through the same bridge without pause. Between rounds no view is attached, so
  // their calls simply fail and they try again.
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      const wchar_t* args[] = {L"key", L"reply"};
      while (!stop) bridge.ExecScript(L"OnAsyncInvokeJS", args, 2);
    });
  }
  int bad = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto view = std::make_unique<LiveView>();
    // The bridge must accept a new view after either kind of detach, Uninit included; otherwise no
    // worker would reach this view and the wait below would not end.
    bridge.SetView(view.get());
    // Released only once a worker is calling it.
    while (view->calls.load() == 0) std::this_thread::yield();
    // Alternates the two ways of detaching. Either one must not return while a worker is inside
    // the view, because the release follows at once.
    if (round % 2) {
      bridge.Uninit();
    } else {
      bridge.SetView(nullptr);  // the engine's closing notice
    }
    view->Release();
    // Read before the round ends, when the view is deleted. The sum is a plain int because only
    // this thread touches it.
    bad += view->calls_after_release.load();
  }
  // Must come before the joins, as the workers loop until they see it.
  stop = true;
  for (std::thread& t : workers) t.join();
  // Checked only after the joins: leaving the test early with threads still joinable would end the
  // whole process.
  EXPECT_EQ(bad, 0);
}

}  // namespace
