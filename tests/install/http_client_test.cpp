// net:: over our NetBridge.dll stand-in and a loopback HTTP server.
#include <winsock2.h>  // before windows.h, for the test server
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>

#include "base/http_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "tests/utils/fixture_path.h"

namespace {

using test_support::FileExists;
using test_support::HttpTestServer;
using test_support::MakeTempDir;
using test_support::ReadFileBytes;

using test_fixtures::NetBridgeDll;

// The same seed gives the same bytes on every run, so a failure can be repeated. The cast keeps
// the low eight bits of each number, so larger bodies also hold zero bytes and line ends, which a
// copy that stops at a terminator or translates text would damage. Size 0 gives an empty string.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The steady clock is not moved by changes of the system time, so the limits below measure real
// waiting.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HttpClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(net::InitNet(NetBridgeDll())); }

  // The framework builds a new fixture object for each test, so pages served, the silent mode and
  // the recorded requests do not carry over from one test to the next.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  std::wstring Url(const char* path) const { return server_.BaseUrl() + base::Utf8ToWide(path); }

  HttpTestServer server_;
};

TEST_F(HttpClientTest, DownloadArrivesByteExact) {
  // Sizes around the library's 64 KiB reads, and one of several megabytes.
  static const size_t kSizes[] = {0, 1, 65535, 65536, 65537, 3 * 1024 * 1024 + 17};
  std::wstring dir = MakeTempDir(L"http_exact");
  // Each round downloads to the same path, so from the second size on the target already exists
  // and has to be replaced.
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    // The size is also the seed, so each round has its own body. The largest is 3145745 bytes: 48
    // reads of 65536 and a rest of 17.
    std::string body = RandomBytes(size, static_cast<unsigned>(size));
    server_.Serve("/wan/wan/7z.dll", {200, body});
    std::wstring path = dir + L"\\7z.dll";
    ASSERT_TRUE(net::HttpDownloadFile(Url("/wan/wan/7z.dll"), path, 60000));
    EXPECT_EQ(body, ReadFileBytes(path));
    // The name with .part must be gone once the call has returned true; only the final name may
    // remain.
    EXPECT_FALSE(FileExists(path + L".part"));
  }
  EXPECT_EQ("/wan/wan/7z.dll", server_.Requests().back());
}

TEST_F(HttpClientTest, FailedTransferLeavesNoFile) {
  // The server runs and has a page, only not the one asked for, so the failure does not come from
  // a server that is down.
  server_.Serve("/other", {200, "x"});
  std::wstring path = MakeTempDir(L"http_404") + L"\\7z.dll";
  EXPECT_FALSE(net::HttpDownloadFile(Url("/missing"), path, 60000));
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(path + L".part"));
}

TEST_F(HttpClientTest, SilentServerMeansFalseAtTheTimeOut) {
  server_.SetSilent(true);
  std::wstring path = MakeTempDir(L"http_silent") + L"\\7z.dll";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(net::HttpDownloadFile(Url("/wan/wan/7z.dll"), path, 1500));
  double seconds = SecondsSince(start);
  // The lower limit sits 100 ms under the 1500 ms asked for, which leaves room for coarse timers;
  // the upper one only has to tell a time-out from a hang on a slow machine.
  EXPECT_GE(seconds, 1.4) << "returned before the time-out";
  EXPECT_LT(seconds, 30.0);
  EXPECT_TRUE(server_.WaitForRequests(1, 30000)) << "the request did reach the server";
  EXPECT_FALSE(FileExists(path));
}

TEST_F(HttpClientTest, SignalledExtraHandleEndsTheWaitAtOnce) {
  server_.SetSilent(true);
  // Manual reset and signalled from the start: the event stays signalled however often it is
  // waited on. A download that ignored it would run for the full 120 seconds and miss the limit of
  // 30.
  HANDLE stop = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::wstring path = MakeTempDir(L"http_stop") + L"\\7z.dll";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(net::HttpDownloadFile(Url("/wan/wan/7z.dll"), path, 120000, stop));
  EXPECT_LT(SecondsSince(start), 30.0);
  ::CloseHandle(stop);
}

TEST_F(HttpClientTest, EventsOfAnotherTaskChangeNothing) {
  server_.SetSilent(true);  // the real task never reports
  // The callbacks hold references to these counters, so they are declared before the download and
  // outlive it. Being atomic, they stay right whichever thread calls back.
  std::atomic<int> successes{0}, failures{0}, finishes{0}, progress{0};
  net::CHttpDownloadFile download;
  ASSERT_NE(0, download.Start(
                   Url("/x"), MakeTempDir(L"http_other") + L"\\x.bin",
                   [&](uint32_t, uint32_t, uint32_t, uint32_t) { ++progress; },
                   [&](net::Response*) { ++successes; }, [&](net::Response*) { ++failures; },
                   [&] { ++finishes; }));
  ASSERT_NE(nullptr, download.task());

  net::HttpTaskEvent event = {};
  event.size = sizeof(event);
  event.result_code = 7;
  event.text = L"done";
  // Only the address matters here: it differs from the download's own task. Nothing may be called
  // through this pointer, as no task object lies behind it.
  auto* other = reinterpret_cast<net::IHttpTask*>(&event);  // any other task
  for (int32_t kind : {net::kHttpEventProgress, net::kHttpEventSuccess, net::kHttpEventFailure}) {
    event.kind = kind;
    download.OnTaskEvent(other, &event);
  }
  event.kind = 4;  // unknown kinds are ignored even for the own task
  download.OnTaskEvent(download.task(), &event);
  // The counters only go up, so a sum of zero means that each one is zero. The code 7 and the text
  // of the event must not have been taken over either.
  EXPECT_EQ(0, successes + failures + finishes + progress);
  EXPECT_EQ(0, download.result_code());
  EXPECT_EQ(L"", download.message());

  // The same event for the owned task goes through.
  event.kind = net::kHttpEventSuccess;
  download.OnTaskEvent(download.task(), &event);
  EXPECT_EQ(1, successes);
  EXPECT_EQ(1, finishes);
  EXPECT_EQ(1, progress) << "a download reports its progress once more on success";
  EXPECT_EQ(7, download.result_code());
  EXPECT_EQ(L"done", download.message());
}

// Runs in a process of its own, because the suite above has already loaded the library in this
// one. Exit code 1 means the unsigned file was accepted, 2 that the module was loaded all the
// same, 3 that a download worked without it.
TEST_CHILD(init_net_unsigned) {
  // The test executable carries no signature: refused before loading.
  if (net::InitNet(test_support::SelfPath())) return 1;
  if (!net::HttpDownloadFile(L"http://127.0.0.1:1/x", args.at(0) + L"\\x", 1000)) {
    return ::GetModuleHandleW(L"NetBridge.dll") == nullptr ? 0 : 2;
  }
  return 3;
}

TEST(HttpClientBindingTest, UnsignedLibraryIsNotLoaded) {
  EXPECT_EQ(0, test_support::RunChild("init_net_unsigned", MakeTempDir(L"http_unsigned")));
}

// The exit code names the step that failed. InitNet is called twice but UninitNet once, and the
// module must then be gone: a second InitNet may not add a reference that keeps it loaded.
TEST_CHILD(init_net_cycle) {
  if (!net::InitNet(args.at(0)) || !net::InitNet(args.at(0))) return 1;
  if (!::GetModuleHandleW(L"NetBridge.dll")) return 2;
  net::UninitNet();
  if (::GetModuleHandleW(L"NetBridge.dll")) return 3;
  // Nothing of the unloaded library is used: a download just fails.
  if (net::HttpDownloadFile(L"http://127.0.0.1:1/x", args.at(1) + L"\\x", 1000)) return 4;
  return net::InitNet(args.at(0)) ? 0 : 5;
}

// Both paths are quoted so that blanks in them do not split the child's arguments.
TEST(HttpClientBindingTest, InitUninitInit) {
  EXPECT_EQ(0, test_support::RunChild(
                   "init_net_cycle",
                   L"\"" + NetBridgeDll() + L"\" \"" + MakeTempDir(L"http_cycle") + L"\""));
}

}  // namespace
