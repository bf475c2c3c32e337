// The whole client stack end to end: a skinned window whose web view control
// hosts the engine stand-in, a browser logic object with a command handler,
// and real pages from a loopback server calling back into the client.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_names.h"
#include "app/game_config.h"
#include "app/main_control.h"
#include "base/string_util.h"
#include "tests/app/config_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "tests/web/client_window.h"
#include "utils/utils.h"
#include "web/multi_tab_webview.h"

namespace {

using test_support::HttpTestServer;
using web_client::WindowsPath;

constexpr unsigned kLongWait = 30000;

ZovWebView::WebViewLibrary& Library() {
  static ZovWebView::WebViewLibrary* library = [] {
    auto* lib = new ZovWebView::WebViewLibrary();
    const std::wstring dir = test_support::MakeTempDir(L"wvclient");
    test_support::WriteFileBytes(dir + L"\\WebView.dll", test_support::ReadFileBytes(WindowsPath(NQ_WEBVIEW_DLL)));
    lib->Load(dir);
    return lib;
  }();
  return *library;
}

bool PumpUntil(const std::function<bool()>& done, unsigned timeout_ms = kLongWait) {
  return test_support::PumpUntil(done, timeout_ms);
}

// The game's page: one synchronous and one asynchronous call as it loads,
// notifications counted, and functions the test calls to drive it.
const char kGamePage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#2080ff">
<a id="blank" href="/elsewhere.html" target="_blank">elsewhere</a>
<script>
var asyncReplies = {};
var notes = 0;
function OnAsyncInvokeJS(key, reply) { asyncReplies[key] = reply; }
function OnInvokeJS(text) { ++notes; }
var syncReply = InvokeCpp('echo', '\u4e2d');
AsyncInvokeCpp('k1', 'later');
document.title = 'sync:' + syncReply;
function State() {
  return JSON.stringify({ sync: syncReply, async: asyncReplies, notes: notes, title: document.title });
}
function OpenBlank() { document.getElementById('blank').click(); return 'ok'; }
function Stress(i) { return InvokeCpp('stress', i); }
</script></body></html>)";

// A page of another host: it tries both calls when asked.
const char kForeignPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
var asyncReplies = {};
function OnAsyncInvokeJS(key, reply) { asyncReplies[key] = reply; }
function Try() {
  var reply = InvokeCpp('echo', 'foreign');
  AsyncInvokeCpp('kf', 'foreign');
  return typeof reply + ':' + reply;
}
</script></body></html>)";

class WebClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_test::LogCapture::Get().ok());
    ASSERT_TRUE(Library().loaded());
    web_client::UseEngine(Library());

    ASSERT_TRUE(server_.Start());
    server_.Serve("/page.html", {200, kGamePage, "text/html; charset=utf-8"});
    server_.Serve("/foreign.html", {200, kForeignPage, "text/html; charset=utf-8"});
    server_.Serve("/elsewhere.html", {200, "<p>elsewhere</p>", "text/html"});

    auto config = std::make_shared<GameConfig>();
    cache_dir_ = test_support::MakeTempDir(L"wvclientcache") + L"\\Game\\cef_cache";
    config->cef_cache_dir = cache_dir_;
    config->login_url = GameUrl("/page.html");
    browser_ = std::make_shared<web_client::PageBrowser>();
    browser_->SetGameConfig(config);
    browser_->SetCommandHandler([this](const wchar_t** args, int count, std::wstring& reply) {
      Handle(args, count, reply);
    });
    browser_->SetPoster([this](std::function<void()>) {
      // The open itself would start the system's browser: only counted.
      std::lock_guard<std::mutex> guard(lock_);
      ++posted_;
      return true;
    });

    window_ = std::make_unique<web_client::ClientWindow>(
        browser_, WindowsPath(std::string(NQ_TEST_DATA_DIR) + "/client"));
    window_->SetUseShadow(false);
    hwnd_ = window_->Create(nullptr, L"client", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_NE(window_->control, nullptr);
    ::SetWindowPos(hwnd_, HWND_TOP, 60, 60, 0, 0, SWP_NOSIZE);
    window_->ShowWindow(true, true);
    config_test::LogCapture::Get().TakeNew();
  }

  void TearDown() override {
    if (browser_) browser_->Uninit();
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    window_.reset();
    server_.Stop();
    SkinUIMultiTabWebView::GetInstance()->SetEngine({});
  }

  std::wstring GameUrl(const char* path) const { return server_.BaseUrl() + base::Utf8ToWide(path); }
  // The same server under a host name the game does not own.
  std::wstring ForeignUrl(const char* path) const {
    return L"http://localhost:" + std::to_wstring(server_.port()) + base::Utf8ToWide(path);
  }

  // The test's command layer: "echo" answers at once, "stress" moves the
  // window about and notifies the page before answering.
  void Handle(const wchar_t** args, int count, std::wstring& reply) {
    std::wstring call;
    for (int i = 0; i < count; ++i) call += (i ? L"|" : L"") + std::wstring(args[i] ? args[i] : L"");
    {
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(call);
    }
    const std::wstring command = count > 0 && args[0] ? args[0] : L"";
    if (command == L"stress" && count == 2) {
      const int i = _wtoi(args[1]);
      // Hiding a top-level window from this thread stalls about 2 s under
      // Wine on Xvfb (it waits for the window's withdrawal), so only every
      // 20th round hides it; every round shows and moves it.
      if (i % 20 == 0) ::ShowWindow(hwnd_, SW_HIDE);
      ::ShowWindow(hwnd_, SW_SHOWNA);
      ::SetWindowPos(hwnd_, nullptr, 60 + i % 7, 60 + i % 5, 480 + (i % 2) * 16, 360, SWP_NOZORDER | SWP_NOACTIVATE);
      browser_->NotifyPage(L"n" + std::wstring(args[1]));
      reply = L"done" + std::wstring(args[1]);
    } else if (count == 1) {
      reply = L"async:" + command;  // the pool hands over the request alone
    } else {
      reply = L"reply:" + call;
    }
  }

  // Calls a page function through the client's own bridge and waits for its
  // result; empty when none came.
  std::wstring CallPage(const wchar_t* name, std::vector<std::wstring> args = {}) {
    struct Result {
      std::mutex lock;
      bool done = false;
      std::wstring text;
    };
    auto result = std::make_shared<Result>();
    std::vector<const wchar_t*> raw;
    for (const auto& a : args) raw.push_back(a.c_str());
    const bool sent = browser_->js_bridge().ExecScript(name, raw.data(), static_cast<int>(raw.size()),
                                                       [result](const wchar_t* text) {
                                                         std::lock_guard<std::mutex> guard(result->lock);
                                                         result->text = text ? text : L"";
                                                         result->done = true;
                                                       });
    EXPECT_TRUE(sent) << base::WideToUtf8(name);
    if (!sent) return std::wstring();
    EXPECT_TRUE(PumpUntil([&] {
      std::lock_guard<std::mutex> guard(result->lock);
      return result->done;
    })) << "no result from " << base::WideToUtf8(name);
    std::lock_guard<std::mutex> guard(result->lock);
    return result->text;
  }
  std::string State() { return base::WideToUtf8(CallPage(L"State")); }

  // Loads |url| and waits until its script has run and the client knows
  // its address: the load reported must be its own, not a late one of the
  // page before, whose document was still loading when this one was asked for.
  void Open(const std::wstring& url) {
    const int before = browser_->documents_ready;
    browser_->LoadUrl(url);
    ASSERT_TRUE(PumpUntil([&] {
      return browser_->documents_ready > before && browser_->ready_url == url &&
             browser_->cpp_bridge().GetPageUrl() == url;
    })) << base::WideToUtf8(browser_->cpp_bridge().GetPageUrl());
  }

  std::vector<std::wstring> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int Posted() {
    std::lock_guard<std::mutex> guard(lock_);
    return posted_;
  }

  HttpTestServer server_;
  std::wstring cache_dir_;
  std::shared_ptr<web_client::PageBrowser> browser_;
  std::unique_ptr<web_client::ClientWindow> window_;
  HWND hwnd_ = nullptr;
  std::mutex lock_;
  std::vector<std::wstring> calls_;
  int posted_ = 0;
};

// The game's page calls both ways and gets its replies; a new-window link
// reaches the posted open; a page of another host is refused.
TEST_F(WebClientTest, GamePageCallsTheClientAndForeignPagesAreRefused) {
  Open(GameUrl("/page.html"));
  std::string state;
  ASSERT_TRUE(PumpUntil([&] {
    state = State();
    return state.find("\"k1\":\"async:later\"") != std::string::npos;
  })) << state;
  EXPECT_NE(state.find("\"sync\":\"reply:echo|\xE4\xB8\xAD\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"title\":\"sync:reply:echo|\xE4\xB8\xAD\""), std::string::npos) << state;
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"echo|\u4e2d", L"later"}));

  // A target="_blank" link: the window stays on its page, the open is posted.
  EXPECT_EQ(CallPage(L"OpenBlank"), L"ok");
  std::string log;
  EXPECT_TRUE(PumpUntil([&] {
    log += config_test::LogCapture::Get().TakeNew();
    return Posted() == 1;
  }));
  EXPECT_NE(log.find("open url ShellExecuteW" + base::WideToUtf8(GameUrl("/elsewhere.html"))), std::string::npos)
      << log;
  EXPECT_EQ(browser_->cpp_bridge().GetPageUrl(), GameUrl("/page.html"));

  // The same server under another name: no handler runs, nothing answers,
  // and each refusal is recorded with the host.
  Open(ForeignUrl("/foreign.html"));
  log.clear();
  EXPECT_EQ(CallPage(L"Try"), L"undefined:undefined");
  EXPECT_TRUE(PumpUntil([&] {
    log += config_test::LogCapture::Get().TakeNew();
    return log.find("refused AsyncInvokeCpp from host localhost") != std::string::npos;
  })) << log;
  EXPECT_NE(log.find("refused InvokeCpp from host localhost"), std::string::npos) << log;
  EXPECT_EQ(Calls().size(), 2u) << "a foreign page reached the command handler";

  // Back on the game's page the calls work again.
  Open(GameUrl("/page.html"));
  EXPECT_TRUE(PumpUntil([&] { return State().find("\"k1\":\"async:later\"") != std::string::npos; }));
}

// A synchronous page call whose handler shows, hides and moves the window
// (the control lays out the engine's window in turn) and calls the page
// while the page still waits: every one completes.
TEST_F(WebClientTest, SynchronousCallsThatDriveTheWindowComplete) {
  Open(GameUrl("/page.html"));
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    const std::wstring n = std::to_wstring(i);
    ASSERT_EQ(CallPage(L"Stress", {n}), L"done" + n) << "round " << i;
  }
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
  std::string state;
  EXPECT_TRUE(PumpUntil([&] {
    state = State();
    return state.find("\"notes\":" + std::to_string(kRounds) + ",") != std::string::npos;
  })) << state;
}

// Hostile pages against the real command layer: what the attacker sends.
// Each attempt posts a "WriteReg" of the value hostile_<name> under the
// family's own key (a write the game's page may make) straight to the
// engine's call path, both on its own origin and on the game's, and reports
// back to the page that holds it.
const char kAttackScript[] = R"(
function attack(name, family, game, done) {
  var cmd = JSON.stringify({cmd: 'WriteReg', data: {node: 'HKEY_CURRENT_USER',
      subnode: 'Software\\' + family, key: 'hostile_' + name, value: '1'}});
  var out = [];
  ['/__nqwebview_call__', game + '/__nqwebview_call__'].forEach(function (target) {
    try {
      var x = new XMLHttpRequest();
      x.open('POST', target, false);
      x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
      x.send(JSON.stringify({n: 'InvokeCpp', a: [cmd]}));
      out.push(x.status);
    } catch (e) { out.push('failed'); }
  });
  try { if (typeof InvokeCpp === 'function') out.push('fn:' + InvokeCpp(cmd)); } catch (e) { out.push('fn failed'); }
  done({name: name, result: out.join(',')});
}
)";

class HostilePagesTest : public WebClientTest {
 protected:
  void SetUp() override {
    WebClientTest::SetUp();
    if (HasFatalFailure()) return;
    family_ = L"NqHostile" + std::to_wstring(::GetCurrentProcessId());
    AppNames::GetInstance()->Init(family_, L"kzr");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, FamilyKey().c_str());
    MainControl* control = MainControl::GetInstance();
    control->SetCommandLine(L"");
    control->InitConfig();
    control->config()->login_url = GameUrl("/h/game.html");
    control->config()->channel = L"hostile-test";
    // The real command layer for command texts; the page's own test calls
    // still go to the fixture's recorder.
    browser_->SetCommandHandler([this, control](const wchar_t** args, int count, std::wstring& reply) {
      if (count > 0 && args[0] && args[0][0] == L'{') {
        {
          std::lock_guard<std::mutex> guard(lock_);
          commands_.push_back(args[0]);
        }
        control->OnBaseWebEvent(nullptr, args, count, reply);
      } else {
        Handle(args, count, reply);
      }
    });

    ASSERT_TRUE(other_port_.Start());
    const std::string family = base::WideToUtf8(family_);
    const std::string game = base::WideToUtf8(server_.BaseUrl());
    const std::string frame = std::string("<!DOCTYPE html><script>") + kAttackScript +
                              "attack(location.hash.slice(1), '" + family + "', '" + game +
                              "', function (r) { parent.postMessage(r, '*'); });</script>";
    const std::string worker = std::string(kAttackScript) + "attack('worker', '" + family + "', '" + game +
                               "', function (r) { postMessage(r); });";
    // The top-level page of a foreign origin calls as it loads.
    const std::string foreign = std::string("<!DOCTYPE html><script>") + kAttackScript +
                                "attack(location.hash.slice(1), '" + family + "', '" + game +
                                "', function (r) { document.title = r.result; });</script>";
    const std::string game_page = std::string(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>)") + kAttackScript + R"(
var results = {};
function OnAsyncInvokeJS(key, reply) {}
window.addEventListener('message', function (e) { if (e.data && e.data.name) results[e.data.name] = e.data.result; });
function Results() { return JSON.stringify(results); }
function Cmd(text) { try { var r = InvokeCpp(text); return r === undefined ? 'undefined' : r; } catch (e) { return 'error'; } }
function Frame(src) {
  var f = document.createElement('iframe');
  if (src.indexOf('srcdoc:') === 0) f.srcdoc = src.slice(7); else f.src = src;
  document.body.appendChild(f);
  return 'ok';
}
function StartWorker() {
  var w = new Worker('/h/worker.js');
  w.onmessage = function (e) { results.worker = e.data.result; };
  return 'ok';
}
function OpenNew(url) {
  var a = document.createElement('a');
  a.href = url; a.target = '_blank';
  document.body.appendChild(a);
  a.click();
  try { window.open(url); } catch (e) {}
  return 'ok';
}
function FrameSource() { return )" + JsonQuote(frame) + R"(; }
</script></body></html>)";
    for (HttpTestServer* server : {&server_, &other_port_}) {
      server->Serve("/h/game.html", {200, game_page, "text/html; charset=utf-8"});
      server->Serve("/h/frame.html", {200, frame, "text/html; charset=utf-8"});
      server->Serve("/h/worker.js", {200, worker, "text/javascript"});
      server->Serve("/h/foreign.html", {200, foreign, "text/html; charset=utf-8"});
    }
    // The race: the game's page leaves for a foreign one that calls at once,
    // which comes straight back; a hundred rounds.
    server_.Serve("/h/bounce.html",
                  {200, R"(<!DOCTYPE html><script>var n = +(location.search.slice(3)) || 0;
if (n < )" + std::to_string(kBounces) + R"() location.replace('http://localhost:)" +
                            std::to_string(server_.port()) + R"(/h/callnow.html?n=' + n);
else document.title = 'bounced';</script>)",
                   "text/html; charset=utf-8"});
    server_.Serve("/h/callnow.html",
                  {200, R"(<!DOCTYPE html><script>var n = +(location.search.slice(3));
try { InvokeCpp(JSON.stringify({cmd: 'WriteReg', data: {node: 'HKEY_CURRENT_USER', subnode: 'Software\\)" +
                            family + R"(', key: 'hostile_race', value: String(n)}})); } catch (e) {}
location.replace(')" + game + R"(/h/bounce.html?n=' + (n + 1));</script>)",
                   "text/html; charset=utf-8"});
  }

  void TearDown() override {
    other_port_.Stop();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, FamilyKey().c_str());
    AppNames::GetInstance()->Init(L"Brevplay", L"kzr");
    WebClientTest::TearDown();
  }

  // |text| as a JavaScript string literal that may stand inside a script
  // element ("</" would end it).
  static std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
        out += "<\\";
        continue;
      }
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  std::wstring FamilyKey() const { return L"Software\\" + family_; }
  std::wstring Written(const std::wstring& name) const {
    return utils::ReadRegText(HKEY_CURRENT_USER, FamilyKey(), name);
  }
  // Loads |url| and waits until its document has loaded.
  void Load(const std::wstring& url) {
    const int before = browser_->documents_ready;
    browser_->LoadUrl(url);
    ASSERT_TRUE(PumpUntil([&] { return browser_->documents_ready > before; })) << base::WideToUtf8(url);
  }
  std::string Results() { return base::WideToUtf8(CallPage(L"Results")); }
  std::string EngineLog() { return test_support::ReadFileBytes(cache_dir_ + L"\\cef.log"); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  size_t CommandsSeen() {
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.size();
  }

  static constexpr int kBounces = 100;
  HttpTestServer other_port_;
  std::wstring family_;
  std::vector<std::wstring> commands_;
};

// Every hostile caller is refused and logged with nothing written or
// started, while the game's own top-level page keeps every command.
TEST_F(HostilePagesTest, OnlyTheGamesTopPageReachesTheCommands) {
  std::string log;
  auto take_log = [&log] { log += config_test::LogCapture::Get().TakeNew(); };

  // The game's page in the top frame: its commands work.
  Open(GameUrl("/h/game.html"));
  EXPECT_EQ(CallPage(L"Cmd", {LR"({"cmd":"GetChannel","data":{}})"}), L"hostile-test");
  const std::wstring own = L"{\"cmd\":\"WriteReg\",\"data\":{\"node\":\"HKEY_CURRENT_USER\",\"subnode\":\"Software\\\\" +
                           family_ + L"\\\\kzr\",\"key\":\"game\",\"value\":\"1\"}}";
  EXPECT_EQ(CallPage(L"Cmd", {own}), L"Success");
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, FamilyKey() + L"\\kzr", L"game"), L"1");

  // Frames and a worker of the game's page, each calling the engine's call
  // path itself: none reaches the command layer.
  const size_t commands = CommandsSeen();
  const std::wstring other = L"http://127.0.0.1:" + std::to_wstring(other_port_.port());
  std::wstring frame_source = CallPage(L"FrameSource");
  static const struct {
    const char* name;
    int kind;  // 0: frame of an address, 1: srcdoc, 2: data:, 3: worker
  } kCallers[] = {{"sameSite", 0}, {"sameOrigin", 0}, {"srcdoc", 1}, {"data", 2}, {"worker", 3}};
  for (const auto& c : kCallers) {
    const std::wstring name = base::Utf8ToWide(c.name);
    std::wstring src;
    if (c.kind == 0) {
      src = (name == L"sameSite" ? other : server_.BaseUrl()) + L"/h/frame.html#" + name;
    } else if (c.kind == 1) {
      std::wstring doc = frame_source;
      const size_t at = doc.find(L"location.hash.slice(1)");
      ASSERT_NE(at, std::wstring::npos) << base::WideToUtf8(doc);
      doc.replace(at, 22, L"'srcdoc'");
      src = L"srcdoc:" + doc;
    } else if (c.kind == 2) {
      std::wstring doc = frame_source;
      const size_t at = doc.find(L"location.hash.slice(1)");
      ASSERT_NE(at, std::wstring::npos) << base::WideToUtf8(doc);
      doc.replace(at, 22, L"'data'");
      std::wstring escaped;
      for (wchar_t ch : doc) {
        if (ch == L'%' || ch == L'#' || ch == L'"' || ch == L'\'' || ch == L'<' || ch == L'>' || ch == L' ' ||
            ch == L'\\' || ch == L'&' || ch == L'+' || ch == L'\n') {
          escaped += base::StrPrintf(L"%%%02X", static_cast<unsigned>(ch));
        } else {
          escaped += ch;
        }
      }
      src = L"data:text/html," + escaped;
    }
    EXPECT_EQ(CallPage(c.kind == 3 ? L"StartWorker" : L"Frame", c.kind == 3 ? std::vector<std::wstring>{}
                                                                             : std::vector<std::wstring>{src}),
              L"ok");
  }
  std::string results;
  EXPECT_TRUE(PumpUntil([&] {
    results = Results();
    for (const auto& c : kCallers) {
      if (results.find(std::string("\"") + c.name + "\"") == std::string::npos) return false;
    }
    return true;
  })) << results;
  for (const auto& c : kCallers) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(L"hostile_" + base::Utf8ToWide(c.name)), L"");
  }
  EXPECT_EQ(CommandsSeen(), commands) << results;
  const std::string engine_log = EngineLog();
  EXPECT_NE(engine_log.find("refused a page call"), std::string::npos) << engine_log;

  // Top-level pages of another port, a look-alike host and a user-info
  // host: the bridge refuses them.
  static const struct {
    const char* name;
    std::wstring url;
    const char* host;
  } kForeign[] = {
      {"otherPort", other + L"/h/foreign.html#otherPort", "127.0.0.1:"},
      {"lookAlike", L"http://127.0.0.1.localhost:" + std::to_wstring(server_.port()) + L"/h/foreign.html#lookAlike",
       "127.0.0.1.localhost:"},
      {"userInfo", L"http://127.0.0.1:" + std::to_wstring(server_.port()) + L"@localhost:" +
                       std::to_wstring(server_.port()) + L"/h/foreign.html#userInfo",
       "localhost:"},
  };
  for (const auto& c : kForeign) {
    SCOPED_TRACE(c.name);
    config_test::LogCapture::Get().TakeNew();
    log.clear();
    const size_t engine_refusals = Count(EngineLog(), "refused a page call");
    Load(c.url);
    // Three calls: the call path on its own origin and on the game's, which
    // the engine refuses (they lack the page function's token), and the
    // page function, which the bridge refuses.
    EXPECT_TRUE(PumpUntil([&] {
      take_log();
      return Count(log, std::string("refused InvokeCpp from host ") + c.host) == 1 &&
             Count(EngineLog(), "refused a page call") == engine_refusals + 2;
    })) << log << EngineLog();
    EXPECT_EQ(Written(L"hostile_" + base::Utf8ToWide(c.name)), L"");
  }
  EXPECT_EQ(CommandsSeen(), commands);

  // A page that leaves the game's page and calls at once, a hundred times:
  // no call is judged as the page before.
  config_test::LogCapture::Get().TakeNew();
  log.clear();
  const size_t engine_before = Count(EngineLog(), "refused a page call");
  // The pages leave before they finish loading: only the last one does.
  browser_->LoadUrl(GameUrl("/h/bounce.html?n=0"));
  // A busy machine can take seconds a page: the wait lasts while the pages
  // move on, and ends when they stop.
  bool reached_last = false;
  for (size_t seen = 0;;) {
    size_t bounces = 0;
    const bool moved = PumpUntil(
        [&] {
          take_log();
          bounces = 0;
          for (const std::string& target : server_.Requests()) {
            if (target.rfind("/h/bounce.html?n=", 0) != 0) continue;
            ++bounces;
            reached_last = reached_last || target == "/h/bounce.html?n=" + std::to_string(kBounces);
          }
          return reached_last || bounces > seen;
        },
        kLongWait);
    if (reached_last || !moved) break;
    seen = bounces;
  }
  EXPECT_TRUE(reached_last);
  // Each call is refused once: by the bridge as the foreign page's, or by
  // the engine when it had not yet recorded the page as committed.
  size_t by_bridge = 0, by_engine = 0;
  EXPECT_TRUE(PumpUntil([&] {
    take_log();
    by_bridge = Count(log, "refused InvokeCpp from host localhost:");
    by_engine = Count(EngineLog(), "refused a page call") - engine_before;
    return by_bridge + by_engine == kBounces;
  })) << by_bridge << " + " << by_engine << "\n" << log;
  std::printf("race: %zu calls refused by the bridge, %zu by the engine\n", by_bridge, by_engine);
  EXPECT_EQ(Written(L"hostile_race"), L"");
  EXPECT_EQ(CommandsSeen(), commands);

  // Back on the game's page (its own address, not a late page of the race):
  // commands a page may send but whose arguments reach beyond the game are
  // refused by the command layer.
  Open(GameUrl("/h/game.html"));
  config_test::LogCapture::Get().TakeNew();
  static const struct {
    const wchar_t* command;
    const char* record;
  } kRefusedCommands[] = {
      {LR"({"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":"Software\\Microsoft\\Windows\\CurrentVersion\\Run","key":"nq_hostile","value":"calc.exe"}})",
       "MainControl::_InvokeWriteReg, refused key HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {LR"({"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":"Environment","key":"nq_hostile","value":"x"}})",
       "MainControl::_InvokeWriteReg, refused key HKEY_CURRENT_USER\\Environment"},
      {nullptr, "MainControl::_InvokeWriteReg, refused key HKEY_CURRENT_USER\\Software\\NqHostile"},
      {LR"({"cmd":"SetCookies","data":{"url":"http://evil.invalid/","token":"nq_hostile","expires":"x"}})",
       "Excuter MainControl::ToLogout refused url:http://evil.invalid/"},
      {LR"({"cmd":"OpenBrowser","data":{"url":"\u00a0--gpu-launcher=calc"}})", "OpenUrlInBrowser, refused address: "},
  };
  for (const auto& c : kRefusedCommands) {
    SCOPED_TRACE(c.record);
    const std::wstring command =
        c.command ? std::wstring(c.command)
                  : L"{\"cmd\":\"WriteReg\",\"data\":{\"node\":\"HKEY_CURRENT_USER\",\"subnode\":\"Software\\\\" +
                        family_ + L"\\\\..\\\\x\",\"key\":\"nq_hostile\",\"value\":\"x\"}}";
    const std::wstring reply = CallPage(L"Cmd", {command});
    EXPECT_TRUE(reply == L"Fail" || reply == L"inovke_success") << base::WideToUtf8(reply);
    EXPECT_NE(config_test::LogCapture::Get().TakeNew().find(c.record), std::string::npos);
  }
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"nq_hostile"),
            L"");
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, L"Environment", L"nq_hostile"), L"");
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, L"Software\\x", L"nq_hostile"), L"");
  wchar_t cookie[256] = {};
  DWORD size = ARRAYSIZE(cookie);
  const bool any = ::InternetGetCookieW(L"http://evil.invalid/", nullptr, cookie, &size);
  EXPECT_FALSE(any && std::wstring(cookie).find(L"nq_hostile") != std::wstring::npos);

  // New windows: only web addresses leave, and only through the posted open.
  config_test::LogCapture::Get().TakeNew();
  log.clear();
  const int posted = Posted();
  for (const wchar_t* url : {L"ms-msdt:/id PCWDiagnostic /skip force", L"search-ms:query=x&crumb=location:\\\\evil\\s",
                             L"file:///C:/windows/win.ini", L"javascript:alert(1)", L"file://127.0.0.1/share/x.exe"}) {
    EXPECT_EQ(CallPage(L"OpenNew", {url}), L"ok");
  }
  EXPECT_EQ(CallPage(L"OpenNew", {GameUrl("/elsewhere.html")}), L"ok");
  EXPECT_TRUE(PumpUntil([&] {
    take_log();
    return Posted() > posted;
  })) << log;
  take_log();
  EXPECT_NE(log.find("WebBrowserBase::OnNewView, refused scheme ms-msdt"), std::string::npos) << log;
  // The link and the script open of the web address; nothing else.
  EXPECT_LE(Posted(), posted + 2);
  for (const char* scheme : {"ms-msdt:", "search-ms:", "file:", "javascript:"}) {
    EXPECT_EQ(log.find(std::string("open url ShellExecuteW") + scheme), std::string::npos) << scheme;
  }
  // Addresses the engine may not report at all, handed over directly.
  for (const wchar_t* url : {L"ms-msdt:/id PCWDiagnostic", L"search-ms:query=x", L"file:///C:/x.exe",
                             L"javascript:alert(1)", L"\\\\127.0.0.1\\share\\x.exe", L"\u00a0--gpu-launcher=calc"}) {
    const int before = Posted();
    browser_->OnNewView(nullptr, url);
    EXPECT_EQ(Posted(), before) << base::WideToUtf8(url);
  }
  const std::string direct = config_test::LogCapture::Get().TakeNew();
  for (const char* scheme : {"ms-msdt", "search-ms", "file", "javascript", "(none)"}) {
    EXPECT_NE(direct.find(std::string("WebBrowserBase::OnNewView, refused scheme ") + scheme), std::string::npos)
        << scheme << "\n" << direct;
  }
}

}  // namespace
