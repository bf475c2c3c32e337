// The page command layer against a null main window: argument parsing, every
// command of the table with its reply and records, and the environment
// document byte for byte.
#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_control.h"
#include "ui/main_window.h"
#include "ui/web_window.h"
#include "tests/app/config_test_support.h"
#include "tests/utils/fixture_path.h"
#include "utils/utils.h"

namespace {

using base::WideToUtf8;

constexpr wchar_t kLastRun[] = L"2026-01-02 03:04:05";
constexpr wchar_t kSwitches[] = L"/opt=7 --flag /empty= /install_launch";

class PageCommandsTest : public config_test::ScratchFamilyTest {
 protected:
  void SetUp() override {
    ScratchFamilyTest::SetUp();
    Start(kSwitches);
  }

  // A fresh start with |switches|, channel "c" and source "f".
  void Start(const wchar_t* switches) {
    ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, game_key(), L"LastRunTime", kLastRun));
    control()->SetCommandLine(switches);
    control()->InitConfig();
    control()->config()->channel = L"c";
    control()->config()->from = L"f";
    NewLog();
  }

  // Runs |text| as a page would send it; a null |text| means no argument.
  std::wstring Invoke(const wchar_t* text) {
    std::wstring reply;
    const wchar_t* args[] = {text};
    control()->OnBaseWebEvent(nullptr, text ? args : nullptr, text ? 1 : 0, reply);
    return reply;
  }

  // What a query command answers for |value|.
  static std::wstring Answer(const std::wstring& value) {
    return value.empty() ? L"inovke_success" : value;
  }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(PageCommandsTest, CommandTable) {
  const std::wstring version = utils::GetFileVersionText(test_support::SelfPath());
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, game_key(), L"InstallTime", L"2025-05-06 07:08:09"));
  const struct {
    std::wstring text;
    std::wstring reply;
    const char* record;  // written besides the command's own record; may be null
  } kCases[] = {
      // Window commands do nothing without a window, and still succeed.
      {LR"({"cmd":"CloseWindow","data":{}})", L"inovke_success", nullptr},
      {LR"({"cmd":"OpenGame","data":{}})", L"inovke_success", nullptr},
      {LR"({"cmd":"WebReady","data":{}})", L"inovke_success", nullptr},
      {LR"({"cmd":"HideWindow","data":{}})", L"inovke_success", nullptr},
      {LR"({"cmd":"RestoreWindow","data":0})", L"inovke_success", nullptr},
      {LR"({"cmd":"MaxmizeWindow","data":[]})", L"inovke_success", nullptr},
      // Without "url" nothing opens and nothing is answered.
      {LR"({"cmd":"OpenBrowser","data":{}})", L"", nullptr},
      {LR"({"cmd":"OpenBrowser","data":"http://x/"})", L"", nullptr},
      {LR"({"cmd":"SetCookies","data":{}})", L"Fail", "Excuter MainControl::ToLogout params error"},
      {LR"({"cmd":"GetProduct","data":{}})", AppNames::GetInstance()->family_name(), nullptr},
      {LR"({"cmd":"GetVersion","data":{}})", Answer(version), nullptr},
      {LR"({"cmd":"GetMID","data":{}})", Answer(utils::GetMidText()), nullptr},
      {LR"({"cmd":"GetFrom","data":{}})", L"f", nullptr},
      {LR"({"cmd":"GetChannel","data":{}})", L"c", nullptr},
      {LR"({"cmd":"GetLastRunTime","data":{}})", kLastRun, nullptr},
      {LR"({"cmd":"GetInstallTime","data":{}})", L"2025-05-06 07:08:09", nullptr},
      {LR"({"cmd":"IsFromInstall","data":{}})", L"1", nullptr},
      // Switches, prefix-tolerant and case-sensitive.
      {LR"({"cmd":"GetCmdValue","data":{"option":"opt"}})", L"7", nullptr},
      {LR"({"cmd":"GetCmdValue","data":{"option":"/opt"}})", L"7", nullptr},
      {LR"({"cmd":"GetCmdValue","data":{"option":"Opt"}})", L"inovke_success", nullptr},
      {LR"({"cmd":"GetCmdValue","data":{"option":"flag"}})", L"inovke_success", nullptr},
      {LR"({"cmd":"GetCmdValue","data":{"option":7}})", L"inovke_success", nullptr},
      {LR"({"cmd":"GetCmdValue","data":{}})", L"inovke_success",
       "Excuter MainControl::GetCmdValue params error"},
      {LR"({"cmd":"GetCmdValue","data":{"option":null}})", L"inovke_success",
       "Excuter MainControl::GetCmdValue params error"},
      {LR"({"cmd":"WriteReg","data":{"node":"hkey_current_user","subnode":"Software\\X","key":"k","value":"v"}})",
       L"Fail", "WebBrowserLogic::_InvokeWriteReg,parameters:hkey_current_user,Software\\X,k,v"},
      {LR"({"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":"Software\\X","key":"k"}})",
       L"Fail", nullptr},
      {LR"({"cmd":"SetTimestamp","data":{}})", L"inovke_success", nullptr},
      // The name is case-sensitive.
      {LR"({"cmd":"getchannel","data":{}})", L"inovke_not_found", nullptr},
      {LR"({"cmd":"","data":{}})", L"inovke_not_found", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(Invoke(c.text.c_str()), c.reply);
    const std::string log = NewLog();
    EXPECT_NE(log.find("MainControl::OnBaseWebEvent arg  " + WideToUtf8(c.text)), std::string::npos);
    if (c.record) {
      EXPECT_NE(log.find(c.record), std::string::npos) << log;
    }
    // One record names each recognised command; an unknown name has none.
    const bool known = c.reply != L"inovke_not_found";
    EXPECT_EQ(Count(log, "MainControl::OnBaseWebEvent cmd:"), known ? 1u : 0u) << log;
  }
  EXPECT_EQ(control()->web_ready(), 1);
}

TEST_F(PageCommandsTest, RefusedCommandTextsGetNoReply) {
  const struct {
    const wchar_t* text;  // null: no argument at all
    const char* record;   // null: refused without a record
  } kCases[] = {
      {nullptr, "ParseJSArg, arg is empty"},
      {L"", "ParseJSArg, json parse fail"},
      {L"{\"cmd\":\"GetChannel\",", "ParseJSArg, json parse fail"},
      {LR"({"cmd":"GetChannel","data":{}} x)", "ParseJSArg, json parse fail"},
      {LR"({"cmd":"GetChannel"})", nullptr},
      {LR"({"data":{}})", nullptr},
      {LR"({"cmd":"GetChannel","data":null})", nullptr},
      {LR"({"cmd":null,"data":{}})", nullptr},
      {LR"([{"cmd":"GetChannel","data":{}}])", nullptr},
      {L"5", nullptr},
      {LR"("GetChannel")", nullptr},
      {LR"({"cmd":1,"data":0})", "cmd is not a string"},
      {LR"({"cmd":{"a":1},"data":{}})", "cmd is not a string"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text ? WideToUtf8(c.text) : "(no argument)");
    EXPECT_EQ(Invoke(c.text), L"");
    const std::string log = NewLog();
    EXPECT_NE(log.find("MainControl::OnBaseWebEvent arg  "), std::string::npos);
    if (c.record) {
      EXPECT_NE(log.find(c.record), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("ParseJSArg"), std::string::npos) << log;
      EXPECT_EQ(log.find("cmd is not a string"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("OnBaseWebEvent cmd:"), std::string::npos) << log;
  }
}

TEST_F(PageCommandsTest, ParseJSArgGivesNameAndData) {
  const wchar_t* args[] = {LR"({"cmd":"WriteReg","data":{"node":"N","n":[1,2]}})", L"ignored"};
  std::string name;
  Json::Value data;
  ASSERT_TRUE(MainControl::ParseJSArg(args, 2, name, data));
  EXPECT_EQ(name, "WriteReg");
  EXPECT_EQ(data["node"].asString(), "N");
  EXPECT_EQ(data["n"].size(), 2u);
  EXPECT_FALSE(MainControl::ParseJSArg(args, 0, name, data));
}

TEST_F(PageCommandsTest, EmptyChannelAnswersSuccess) {
  control()->config()->channel.clear();
  EXPECT_EQ(Invoke(LR"({"cmd":"GetChannel","data":{}})"), L"inovke_success");
}

TEST_F(PageCommandsTest, IsFromInstallFollowsTheSwitch) {
  Start(L"/from=desk_icon");
  EXPECT_EQ(Invoke(LR"({"cmd":"IsFromInstall","data":{}})"), L"0");
  Start(L" /install_launch");
  EXPECT_EQ(Invoke(LR"({"cmd":"IsFromInstall","data":{}})"), L"1");
}

TEST_F(PageCommandsTest, AppEnvironmentDocument) {
  control()->config()->channel = L"渠道";
  control()->config()->from = L"f\"1";
  const std::wstring mid = utils::GetMidText();
  const std::wstring version = utils::GetFileVersionText(test_support::SelfPath());
  const std::string expected =
      "{\"app\":\"" + WideToUtf8(AppNames::GetInstance()->family_name()) +
      "\",\"appname\":\"Nevaquar\",\"channel\":\"\xE6\xB8\xA0\xE9\x81\x93\",\"from\":\"f\\\"1\","
      "\"mid\":\"" + WideToUtf8(mid) + "\",\"version\":\"" + WideToUtf8(version) +
      "\",\"webengine\":\"CEF\"}";
  EXPECT_EQ(WideToUtf8(Invoke(LR"({"cmd":"GetAppEnviorment","data":{}})")), expected);
  const std::string log = NewLog();
  EXPECT_NE(log.find("WebBrowserLogicBase::AppEnviorment{\"app\":"), std::string::npos) << log;
  EXPECT_NE(log.find("MainControl::OnBaseWebEvent cmd:GetAppEnviorment"), std::string::npos);
}

TEST_F(PageCommandsTest, WriteRegCreatesTheValue) {
  const std::wstring subkey = game_key() + L"\\X";
  const std::wstring text = LR"({"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":")" +
                            base::StrPrintf(L"SOFTWARE\\\\%ls\\\\kzr\\\\X",
                                            AppNames::GetInstance()->family_name().c_str()) +
                            LR"(","key":"k","value":"v 值"}})";
  EXPECT_EQ(Invoke(text.c_str()), L"Success");
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, subkey, L"k"), L"v 值");
  EXPECT_NE(NewLog().find("WebBrowserLogic::_InvokeWriteReg,parameters:HKEY_CURRENT_USER,SOFTWARE\\"),
            std::string::npos);
  // A root missing from the table, and a subkey the registry refuses.
  EXPECT_EQ(Invoke(LR"({"cmd":"WriteReg","data":{"node":"HKEY_LOCAL","subnode":"S","key":"k","value":"v"}})"),
            L"Fail");
  EXPECT_EQ(Invoke(LR"({"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":"","key":"k","value":"v"}})"),
            L"Fail");
}

// A page writes only below the family's own key; every other write fails
// with a record and leaves the registry as it was.
TEST_F(PageCommandsTest, WriteRegKeepsToTheFamilysKey) {
  const std::wstring family = AppNames::GetInstance()->family_name();
  const std::wstring own = L"Software\\" + family;
  static const struct {
    const wchar_t* node;
    const wchar_t* subnode;  // %ls is the family name
    bool written;
  } kCases[] = {
      {L"HKEY_CURRENT_USER", L"Software\\%ls", true},
      {L"HKEY_CURRENT_USER", L"software\\%ls\\kzr\\deep", true},
      {L"HKEY_CURRENT_USER", L"SOFTWARE/%ls/kzr", true},
      {L"HKEY_CURRENT_USER", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {L"HKEY_CURRENT_USER", L"Environment", false},
      {L"HKEY_CURRENT_USER", L"Software\\%ls\\..\\x", false},
      {L"HKEY_CURRENT_USER", L"Software\\%ls\\.\\x", false},
      {L"HKEY_CURRENT_USER", L"Software\\%ls\\\\x", false},
      {L"HKEY_CURRENT_USER", L"\\Software\\%ls", false},
      {L"HKEY_CURRENT_USER", L"Software\\%lsx", false},
      {L"HKEY_CURRENT_USER", L"Software", false},
      {L"HKEY_CURRENT_USER", L"Software\\Classes\\ms-test\\shell\\open\\command", false},
      {L"HKEY_LOCAL_MACHINE", L"Software\\%ls", false},
      {L"HKEY_CLASSES_ROOT", L"Software\\%ls", false},
      {L"HKEY_USERS", L".DEFAULT\\Software\\%ls", false},
  };
  for (const auto& c : kCases) {
    const std::wstring subnode = base::StrPrintf(c.subnode, family.c_str());
    SCOPED_TRACE(WideToUtf8(std::wstring(c.node) + L"\\" + subnode));
    const std::wstring value = L"page-" + std::to_wstring(&c - kCases);
    Json::Value data(Json::objectValue);
    data["node"] = WideToUtf8(c.node);
    data["subnode"] = WideToUtf8(subnode);
    data["key"] = "nq_page_value";
    data["value"] = WideToUtf8(value);
    Json::Value command(Json::objectValue);
    command["cmd"] = "WriteReg";
    command["data"] = data;
    const std::wstring text = base::Utf8ToWide(Json::FastWriter().write(command));
    EXPECT_EQ(Invoke(text.c_str()), c.written ? L"Success" : L"Fail");
    const std::string log = NewLog();
    EXPECT_EQ(log.find("MainControl::_InvokeWriteReg, refused key ") != std::string::npos, !c.written) << log;
    HKEY root = HKEY_CURRENT_USER;
    if (std::wstring(c.node) == L"HKEY_LOCAL_MACHINE") root = HKEY_LOCAL_MACHINE;
    if (std::wstring(c.node) == L"HKEY_CLASSES_ROOT") root = HKEY_CLASSES_ROOT;
    if (std::wstring(c.node) == L"HKEY_USERS") root = HKEY_USERS;
    std::wstring path = subnode;
    for (wchar_t& ch : path) ch = ch == L'/' ? L'\\' : ch;
    EXPECT_EQ(utils::ReadRegText(root, path, L"nq_page_value") == value, c.written);
    if (c.written) ::RegDeleteKeyValueW(root, path.c_str(), L"nq_page_value");
  }
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, L"Environment", L"nq_page_value"), L"");
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, L"Software\\" + family + L"\\x", L"nq_page_value"), L"");
}

// Cookies only for the game's own origins: the login address's (with its
// https twin) and the configured extra ones.
TEST_F(PageCommandsTest, SetCookiesOnlyForTheGamesOrigins) {
  control()->config()->login_url = L"http://game.cookies.invalid:8080/login?pid=1";
  control()->config()->trusted_origins = L"http://play.cookies.invalid, https://cdn.cookies.invalid;";
  control()->config()->charge_url_format = L"http://pay.cookies.invalid/";
  static const struct {
    const char* url;
    bool set;
  } kCases[] = {
      {"http://game.cookies.invalid:8080/", true},
      {"https://game.cookies.invalid:8080/", true},
      {"http://play.cookies.invalid/x", true},
      {"https://cdn.cookies.invalid/", true},
      {"http://game.cookies.invalid/", false},
      {"http://game.cookies.invalid:9222/json", false},
      {"https://play.cookies.invalid/", false},
      {"http://pay.cookies.invalid/", false},
      {"http://evil.invalid/", false},
      {"http://game.cookies.invalid:8080@evil.invalid/", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const std::string name = "nq" + std::to_string(&c - kCases);
    const std::wstring text = base::Utf8ToWide(std::string(R"({"cmd":"SetCookies","data":{"url":")") + c.url +
                                               R"(","token":")" + name + R"(","expires":"v"}})");
    EXPECT_EQ(Invoke(text.c_str()), c.set ? L"Success" : L"Fail");
    const std::string log = NewLog();
    EXPECT_EQ(log.find("Excuter MainControl::ToLogout refused url:") != std::string::npos, !c.set) << log;
    if (!*c.url) continue;
    wchar_t cookie[512] = {};
    DWORD size = ARRAYSIZE(cookie);
    const bool any = ::InternetGetCookieW(base::Utf8ToWide(c.url).c_str(), nullptr, cookie, &size);
    EXPECT_EQ(any && std::wstring(cookie).find(base::Utf8ToWide(name)) != std::wstring::npos, c.set);
  }
}

TEST_F(PageCommandsTest, SetCookiesUsesTheSystemStore) {
  control()->config()->login_url = L"http://cookies.invalid/login";
  EXPECT_EQ(Invoke(LR"({"cmd":"SetCookies","data":{"url":"http://cookies.invalid/","token":"sid","expires":"abc"}})"),
            L"Success");
  std::string log = NewLog();
  EXPECT_NE(log.find("Excuter MainControl::ToLogout url:http://cookies.invalid/ path sid expire abc"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Excuter MainControl::ToLogout Success"), std::string::npos);
  wchar_t cookie[256] = {};
  DWORD size = ARRAYSIZE(cookie);
  ASSERT_TRUE(::InternetGetCookieW(L"http://cookies.invalid/", nullptr, cookie, &size));
  EXPECT_NE(std::wstring(cookie).find(L"sid=abc"), std::wstring::npos) << WideToUtf8(cookie);

  // Only "url": the store is still asked, with an empty name and data.
  const std::wstring reply = Invoke(LR"({"cmd":"SetCookies","data":{"url":"http://cookies.invalid/"}})");
  log = NewLog();
  EXPECT_NE(log.find("Excuter MainControl::ToLogout url:http://cookies.invalid/ path  expire "),
            std::string::npos) << log;
  EXPECT_EQ(log.find("params error"), std::string::npos);
  EXPECT_TRUE(reply == L"Success" || reply == L"Fail");
  EXPECT_NE(log.find("Excuter MainControl::ToLogout " + WideToUtf8(reply)), std::string::npos);
}

TEST_F(PageCommandsTest, SetTimestampKeepsTheLastValue) {
  // The flag starts as "-1" and an empty value never replaces it.
  const std::wstring before = control()->timestamp_flag();
  EXPECT_EQ(before, L"-1");
  EXPECT_EQ(Invoke(LR"({"cmd":"SetTimestamp","data":{"value":""}})"), L"inovke_success");
  EXPECT_EQ(control()->timestamp_flag(), before);
  EXPECT_NE(NewLog().find("WebBrowserLogic::SetTimestampFlag,parameters: Empty"), std::string::npos);
  EXPECT_EQ(Invoke(LR"({"cmd":"SetTimestamp","data":{"value":"1765500000"}})"), L"Success");
  EXPECT_EQ(control()->timestamp_flag(), L"1765500000");
  EXPECT_NE(NewLog().find("WebBrowserLogic::SetTimestampFlag,parameters:1765500000"), std::string::npos);
  EXPECT_EQ(Invoke(LR"({"cmd":"SetTimestamp","data":{"value":""}})"), L"inovke_success");
  EXPECT_EQ(Invoke(LR"({"cmd":"SetTimestamp","data":{"other":"2"}})"), L"inovke_success");
  EXPECT_EQ(control()->timestamp_flag(), L"1765500000");
}

// A main window object whose native window never came up: the window
// commands find nothing to act on and still answer.
TEST_F(PageCommandsTest, WindowCommandsOnAWindowNeverCreated) {
  std::unique_ptr<MainWindow> window(new MainWindow());
  const wchar_t* const kCommands[] = {
      LR"({"cmd":"OpenGame","data":{}})",     LR"({"cmd":"WebReady","data":{}})",
      LR"({"cmd":"HideWindow","data":{}})",   LR"({"cmd":"RestoreWindow","data":{}})",
      LR"({"cmd":"MaxmizeWindow","data":{}})", LR"({"cmd":"CloseWindow","data":{}})",
  };
  for (const wchar_t* text : kCommands) {
    SCOPED_TRACE(WideToUtf8(text));
    std::wstring reply;
    const wchar_t* args[] = {text};
    control()->OnBaseWebEvent(window.get(), args, 1, reply);
    EXPECT_EQ(reply, L"inovke_success");
  }
  ASSERT_NE(window->web_window(), nullptr);
  EXPECT_TRUE(window->web_window()->IsPageReady());
}

// Synchronous calls arrive on the engine's thread and asynchronous ones on
// pool workers, several at once: every caller gets its own answer.
TEST_F(PageCommandsTest, CallsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &wrong] {
      for (int i = 0; i < kRounds; ++i) {
        const std::wstring stamp = std::to_wstring(t * 1000 + i + 1);
        const std::wstring set = L"{\"cmd\":\"SetTimestamp\",\"data\":{\"value\":\"" + stamp + L"\"}}";
        if (Invoke(set.c_str()) != L"Success") ++wrong;
        if (Invoke(LR"({"cmd":"GetChannel","data":{}})") != L"c") ++wrong;
        if (Invoke(LR"({"cmd":"GetCmdValue","data":{"option":"opt"}})") != L"7") ++wrong;
        if (control()->timestamp_flag().empty()) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // The last value stored is one that some thread sent last.
  const int last = std::stoi(control()->timestamp_flag());
  EXPECT_EQ(last % 1000, kRounds) << last;
}

// The user's browser is the recording tool: the machine's "http"
// association points at it for the test and is restored afterwards.
class OpenBrowserTest : public PageCommandsTest {
 protected:
  void SetUp() override {
    PageCommandsTest::SetUp();
    record_ = test_support::MakeTempDir(L"browser") + L"\\opened.txt";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"NQ_URL_RECORD", record_.c_str()));
    saved_ = ReadCommand();
    const std::wstring command =
        L"\"" + test_fixtures::WindowsPath(NQ_URL_RECORDER) + L"\" \"%1\"";
    ASSERT_TRUE(WriteCommand(command));
  }
  void TearDown() override {
    WriteCommand(saved_);
    PageCommandsTest::TearDown();
  }

  static constexpr wchar_t kAssociation[] = L"Software\\Classes\\http\\shell\\open\\command";
  static std::wstring ReadCommand() {
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    ::RegGetValueW(HKEY_LOCAL_MACHINE, kAssociation, nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
  }
  static bool WriteCommand(const std::wstring& command) {
    return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAssociation, nullptr, REG_SZ, command.c_str(),
                             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }

  std::wstring record_;
  std::wstring saved_;
};

// The browser gets the page's address as exactly one argument, never a
// switch of its own.
TEST_F(OpenBrowserTest, OpensTheAddressGivenAsOneArgument) {
  static const struct {
    const wchar_t* json_url;  // as the page writes it in the command
    const char* argument;     // what the browser reads
  } kCases[] = {
      {LR"(http://127.0.0.1:28710/pay.html?u=1)", "http://127.0.0.1:28710/pay.html?u=1"},
      {LR"(http://127.0.0.1:28710/a b\" --c=\"d)", "http://127.0.0.1:28710/a%20b%22%20--c=%22d"},
      {LR"(http://127.0.0.1:28710/dir\\)", "http://127.0.0.1:28710/dir\\"},
      {LR"(\u3000https://127.0.0.1:28710/x\u00a0)", "https://127.0.0.1:28710/x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument);
    ::DeleteFileW(record_.c_str());
    const std::wstring text = std::wstring(LR"({"cmd":"OpenBrowser","data":{"url":")") + c.json_url + L"\"}}";
    EXPECT_EQ(Invoke(text.c_str()), L"inovke_success");
    EXPECT_TRUE(test_support::PumpUntil(
        [&] { return test_support::ReadFileBytes(record_).find('\n') != std::string::npos; }, 60000));
    EXPECT_EQ(test_support::ReadFileBytes(record_), std::string(c.argument) + "\n");
  }
  // The association's own guards stay in front of the address.
  ASSERT_TRUE(WriteCommand(L"\"" + test_fixtures::WindowsPath(NQ_URL_RECORDER) + L"\" -osint --single-argument %1"));
  ::DeleteFileW(record_.c_str());
  EXPECT_EQ(Invoke(LR"({"cmd":"OpenBrowser","data":{"url":"http://127.0.0.1:28710/a"}})"), L"inovke_success");
  EXPECT_TRUE(test_support::PumpUntil(
      [&] { return test_support::ReadFileBytes(record_).find('\n') != std::string::npos; }, 60000));
  EXPECT_EQ(test_support::ReadFileBytes(record_), "-osint\t--single-argument\thttp://127.0.0.1:28710/a\n");

  // An address the browser would read as its own switch, also behind the
  // Unicode spaces Chromium trims, or one that is no web address starts
  // nothing.
  NewLog();
  for (const wchar_t* url : {L"--renderer-cmd-prefix=calc", L"/c calc", L"-new-window", L"",
                             L"\u00a0--gpu-launcher=calc", L"\u3000\u2003--utility-cmd-prefix=calc",
                             L"\ufeff-new-window", L"www.example.test/\t-x", L"file:///C:/windows/system32/calc.exe",
                             L"ms-msdt:/id PCWDiagnostic", L"javascript:alert(1)", L"\\\\host\\share\\x.exe"}) {
    EXPECT_FALSE(utils::OpenUrlInBrowser(url)) << base::WideToUtf8(url);
  }
  const std::string log = NewLog();
  EXPECT_NE(log.find("OpenUrlInBrowser, refused address: --renderer-cmd-prefix=calc"), std::string::npos);
  EXPECT_NE(log.find("--gpu-launcher=calc"), std::string::npos) << log;
  ::DeleteFileW(record_.c_str());
  EXPECT_EQ(Invoke(LR"({"cmd":"OpenBrowser","data":{"url":"\u00a0--gpu-launcher=calc"}})"), L"inovke_success");
  EXPECT_FALSE(test_support::FileExists(record_));
}

}  // namespace
