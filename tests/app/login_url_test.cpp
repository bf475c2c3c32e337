// The login address: the parameters in their order, each test on the
// address as extended so far, and the hidden-start portals.
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <string>

#include "app/login_url.h"
#include "app/main_control.h"
#include "tests/app/config_test_support.h"
#include "utils/utils.h"

namespace {

using base::WideToUtf8;

// With the channel frommid, the address already contains "from" and "mid" when those parameters
// come up, so both are left out. The first parameter is joined with "?" or, when the address has a
// query, with "&". An empty lastRunTime is still appended, while an empty guid is not.
TEST(LoginUrlTest, AppendsTheParametersInOrder) {
  login_url::Params p;
  // A fixed time makes the whole address predictable, so it can be compared exactly.
  p.timestamp = 1765500000;
  p.channel = L"c";
  p.from = L"f";
  p.mid = L"m";
  p.version = L"1.0.0.1";
  const struct {
    const char* name;
    std::wstring url;
    std::wstring channel;
    std::wstring last_run_time;
    std::wstring guid;
    std::wstring expected;
  } kCases[] = {
      {"no query, first start", L"http://h/login", L"c", L"", L"",
       L"http://h/login?timestamp=1765500000&channel=c&from=f&mid=m&version=1.0.0.1&lastRunTime="},
      {"the query sets a channel", L"http://h/login?channel=x", L"c", L"2026-01-02 03:04:05", L"",
       L"http://h/login?channel=x&timestamp=1765500000&from=f&mid=m&version=1.0.0.1"
       L"&lastRunTime=2026-01-02 03:04:05"},
      {"a channel named frommid keeps from and mid out", L"http://h/login", L"frommid", L"", L"",
       L"http://h/login?timestamp=1765500000&channel=frommid&version=1.0.0.1&lastRunTime="},
      {"mid in the address", L"http://h/?mid=z", L"c", L"", L"",
       L"http://h/?mid=z&timestamp=1765500000&channel=c&from=f&version=1.0.0.1&lastRunTime="},
      {"guid, values unencoded", L"http://h/a", L"a b&c", L"", L"g/1",
       L"http://h/a?timestamp=1765500000&channel=a b&c&from=f&mid=m&version=1.0.0.1"
       L"&lastRunTime=&guid=g/1"},
      // The tests are case-sensitive.
      {"Channel is not channel", L"http://h/?Channel=x", L"c", L"", L"",
       L"http://h/?Channel=x&timestamp=1765500000&channel=c&from=f&mid=m&version=1.0.0.1"
       L"&lastRunTime="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row works on a copy, so its channel, start time and guid do not carry over to the next
    // one.
    login_url::Params params = p;
    params.channel = c.channel;
    params.last_run_time = c.last_run_time;
    params.guid = c.guid;
    // Append extends the string it is given, and the table is const.
    std::wstring url = c.url;
    login_url::Append(url, params);
    EXPECT_EQ(WideToUtf8(url), WideToUtf8(c.expected));
  }
}

// The addresses are put together from kHiddenStartHosts, so the rows follow the list when a host
// changes. A match counts in the path as well as in the host part, and an empty address is not
// hidden.
TEST(LoginUrlTest, HiddenStartPortals) {
  const struct {
    std::wstring url;
    bool hidden;
  } kCases[] = {
      {std::wstring(L"http://") + login_url::kHiddenStartHosts[0] + L"/kzr/login", true},
      {std::wstring(L"https://x.") + login_url::kHiddenStartHosts[1] + L"/?g=kzr", true},
      // Anywhere in the address, as the portals pass the game through.
      {std::wstring(L"http://127.0.0.1:28710/") + login_url::kHiddenStartHosts[1] + L"/login",
       true},
      {L"http://127.0.0.1:28710/login.html?timestamp=1", false},
      {L"http://WEB.BREVGATE.COM/login", false},
      {L"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.url));
    EXPECT_EQ(login_url::IsHiddenStart(c.url), c.hidden);
  }
}

class BuildLoginUrlTest : public config_test::ScratchFamilyTest {};

// The values come from the configuration, the machine, the executable, the
// previous start and the command line.
TEST_F(BuildLoginUrlTest, FillsFromTheRunningClient) {
  // InitConfig reads the time of the previous start, so the value has to be in the registry before
  // it is called.
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, game_key(), L"LastRunTime", L"2026-01-02 03:04:05"));
  control()->SetCommandLine(L"/guid=G7");
  control()->InitConfig();
  // Set after InitConfig, which would otherwise replace both with the attribution from the
  // registry and the switches.
  control()->config()->channel = L"c";
  control()->config()->from = L"f";
  std::wstring url = L"http://h/login";
  // The client takes the time itself, so the test reads the clock before and after the call and
  // accepts any stamp between the two, ends included.
  const long long before = static_cast<long long>(std::time(nullptr));
  control()->BuildLoginUrl(url);
  const long long after = static_cast<long long>(std::time(nullptr));

  const std::wstring prefix = L"http://h/login?timestamp=";
  ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << WideToUtf8(url);
  // std::stoll stops at the "&" after the digits, so the rest of the address need not be cut off
  // first.
  const long long stamp = std::stoll(url.substr(prefix.size()));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // The timestamp has been checked by its range, so only the part from the channel on is compared
  // exactly.
  const std::wstring rest = url.substr(url.find(L"&channel="));
  // The machine and version values are computed here with the same helpers, as they differ between
  // machines and builds. The version is that of the test executable, which is the running client
  // in this test.
  EXPECT_EQ(WideToUtf8(rest),
            WideToUtf8(L"&channel=c&from=f&mid=" + utils::GetMidText() + L"&version=" +
                       utils::GetFileVersionText(test_support::SelfPath()) +
                       L"&lastRunTime=2026-01-02 03:04:05&guid=G7"));
}

// The address is changed on the finished record, without another InitConfig. Both answers
// therefore have to come from the current login_url and not from one remembered earlier.
TEST_F(BuildLoginUrlTest, HiddenStartLooksAtTheLoginAddress) {
  control()->InitConfig();
  control()->config()->login_url = std::wstring(L"http://") + login_url::kHiddenStartHosts[0] + L"/a";
  EXPECT_TRUE(control()->IsHiddenStartUrl());
  control()->config()->login_url = L"http://127.0.0.1/login.html";
  EXPECT_FALSE(control()->IsHiddenStartUrl());
  // Without a window nothing is shown or hidden.
  EXPECT_FALSE(control()->ShowMainWindow(SW_SHOWNORMAL));
}

}  // namespace
