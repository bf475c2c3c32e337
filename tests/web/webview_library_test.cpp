/*
 * Exercises finding, loading and using the engine DLL with real files in temporary folders. The
 * search test places dummy files and checks which path wins. The load tests copy the DLL named by
 * NQ_WEBVIEW_DLL, whole or altered, and take a local WebViewLibrary from Load to its factory,
 * views and multi-tab host. The last test uses the process-wide instance behind LoadEarly, IsReady
 * and GetInstance, so it needs a process where that load has not started.
 */
#include "web/webview_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/string_util.h"
#include "tests/support/test_support.h"

namespace {

using test_support::MakeTempDir;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// The build tree is the Z: drive inside Wine.
std::wstring SignedWebView() {
  std::wstring path = L"Z:" + base::Utf8ToWide(NQ_WEBVIEW_DLL);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Also false when the folder already exists. Only the last path component is created, so parents
// come first.
bool MakeDir(const std::wstring& path) { return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

TEST(WebViewLibraryTest, SearchOrder) {
  static const struct {
    const char* name;
    // Neighbouring cases pin the order: the second drops the first winner and keeps a lower-ranked
    // rival, so game\Utils\WebView.dll must beat game\ZovWebView.dll.
    std::vector<const wchar_t*> present;  // relative to <root>; the exe folder is <root>\game
    const wchar_t* found;                 // relative to <root>, or null
  } kCases[] = {
      {"beside the executable first", {L"game\\WebView.dll", L"game\\Utils\\WebView.dll", L"Utils\\WebView.dll"},
       L"game\\WebView.dll"},
      {"then Utils below it", {L"game\\Utils\\WebView.dll", L"game\\ZovWebView.dll"}, L"game\\Utils\\WebView.dll"},
      {"then ZovWebView.dll", {L"game\\ZovWebView.dll", L"Utils\\WebView.dll"}, L"game\\ZovWebView.dll"},
      {"then Utils beside the executable's folder", {L"Utils\\WebView.dll"}, L"Utils\\WebView.dll"},
      {"nothing", {}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring root = MakeTempDir(L"wvsearch");
    ASSERT_TRUE(MakeDir(root + L"\\game"));
    MakeDir(root + L"\\game\\Utils");
    MakeDir(root + L"\\Utils");
    // One byte is enough because the search goes by presence, not content.
    for (const wchar_t* file : c.present) ASSERT_TRUE(WriteFileBytes(root + L"\\" + file, "x"));
    EXPECT_EQ(ZovWebView::FindWebViewLibrary(root + L"\\game"), c.found ? root + L"\\" + c.found : L"");
  }
  EXPECT_EQ(ZovWebView::FindWebViewLibrary(L""), L"");
}

// A signed library is loaded, its three exports resolved, and the factory
// gives views (the engine itself is tested in webview_engine_test).
TEST(WebViewLibraryTest, LoadsASignedLibraryAndResolvesItsExports) {
  const std::wstring dir = MakeTempDir(L"wvload");
  ASSERT_TRUE(WriteFileBytes(dir + L"\\WebView.dll", ReadFileBytes(SignedWebView())));
  ZovWebView::WebViewLibrary library;
  ASSERT_TRUE(library.Load(dir));
  EXPECT_TRUE(library.loaded());
  EXPECT_EQ(library.path(), dir + L"\\WebView.dll");
  EXPECT_TRUE(library.Load(dir));  // once only

  ZovWebView::IWebViewFactory* factory = library.GetFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(library.GetFactory(), factory);
  EXPECT_EQ(library.ToWebViewEx(nullptr), nullptr);

  HWND parent = ::CreateWindowW(L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  ZovWebView::IWebView* view =
      factory->CreateView(ZovWebView::kEngineChromium, parent, RECT{0, 0, 200, 100}, L"about:blank", L"");
  ASSERT_NE(view, nullptr);
  ZovWebView::IWebViewEx* view_ex = library.ToWebViewEx(view);
  ASSERT_NE(view_ex, nullptr);
  // The handle comes back as a 32-bit LONG, hence the result of 4 bytes. Windows handles have only
  // 32 significant bits, so widening through LONG_PTR restores the HWND.
  LONG root = 0;
  int size = sizeof(root);
  EXPECT_EQ(view_ex->GetAttribute(L"root_window", &root, &size), 4);
  EXPECT_TRUE(::IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(root))));
  EXPECT_EQ(::GetParent(reinterpret_cast<HWND>(static_cast<LONG_PTR>(root))), parent);
  // Success gives a byte count, so a negative result marks an unknown name.
  EXPECT_LT(view_ex->GetAttribute(L"unknown", &root, &size), 0);
  EXPECT_EQ(view_ex->GetEngineKind(), ZovWebView::kEngineChromium);
  view_ex->Detach(0);
  view_ex->Release();

  ZovWebView::IMultiTabWebView* host = library.CreateMultiTabWebView();
  ASSERT_NE(host, nullptr);
  // Nonzero means success here, and Init comes before the host's first CreateView.
  EXPECT_NE(host->Init(), 0);
  ZovWebView::IWebViewEx* tab = host->CreateView(parent, RECT{0, 0, 100, 100}, L"about:blank", L"");
  ASSERT_NE(tab, nullptr);
  tab->Release();
  host->Release();
  ::DestroyWindow(parent);
}

TEST(WebViewLibraryTest, RefusesALibraryThatFailsThePublisherCheck) {
  std::string tampered = ReadFileBytes(SignedWebView());
  // Keeps the index 0x480 in range: a short or empty read stops here.
  ASSERT_GT(tampered.size(), 0x500u);
  // XOR with 1 always changes the byte, for example 0x40 to 0x41, and leaves the file size alone.
  tampered[0x480] = static_cast<char>(tampered[0x480] ^ 0x01);
  const std::wstring dir = MakeTempDir(L"wvbad");
  ASSERT_TRUE(MakeDir(dir + L"\\Utils"));
  ASSERT_TRUE(WriteFileBytes(dir + L"\\Utils\\WebView.dll", tampered));
  ZovWebView::WebViewLibrary library;
  // path() still names the refused file afterwards, so only loaded() tells success.
  EXPECT_FALSE(library.Load(dir));
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.GetFactory(), nullptr);
  EXPECT_EQ(library.CreateMultiTabWebView(), nullptr);
  // The first library found decides: a good one further down is not tried.
  EXPECT_EQ(library.path(), dir + L"\\Utils\\WebView.dll");
}

}  // namespace

// The early load of the process's library (none beside this test: it ends
// without one) tells whoever asks while it runs exactly once, and everyone
// after it at once.
TEST(WebViewLibraryTest, EarlyLoadTellsOnceWhenItEnds) {
  int before = 0;
  EXPECT_TRUE(ZovWebView::WebViewLibrary::IsReady([&] { ++before; })) << "no early load runs yet";
  ZovWebView::WebViewLibrary::LoadEarly();
  // Atomic because the callback can run on another thread while this one waits.
  std::atomic<int> told{0};
  // Manual reset keeps the event signalled if the callback fires before the wait begins.
  HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(ended, nullptr);
  // Either answer is valid, depending on whether the load has already ended. False means the
  // callback will come; true means it is never called, so the expected count below is 1 or 0.
  const bool waits = !ZovWebView::WebViewLibrary::IsReady([&] {
    ++told;
    ::SetEvent(ended);
  });
  if (waits) {
    ASSERT_EQ(::WaitForSingleObject(ended, 60000), WAIT_OBJECT_0) << "the waiting caller was never told";
  }
  ZovWebView::WebViewLibrary::LoadEarly();  // once only
  EXPECT_TRUE(ZovWebView::WebViewLibrary::IsReady(nullptr));
  // Ready means the load has ended, not that it succeeded.
  EXPECT_FALSE(ZovWebView::WebViewLibrary::GetInstance()->loaded());
  EXPECT_EQ(told.load(), waits ? 1 : 0);
  EXPECT_EQ(before, 0);
  ::CloseHandle(ended);
}
