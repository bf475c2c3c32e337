// The engine interfaces' table layout: the engine is built apart from the
// client (possibly by another compiler), so every operation must sit in the
// slot the engine's own table gives it, with one slot where the engine has
// its destructor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "web/webview_interface.h"

namespace {

using namespace ZovWebView;

// The table slot of a virtual member under the Itanium C++ ABI, which both of
// our compilers use: the member pointer holds 1 + the slot's byte offset.
template <class Member>
int SlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(void*), "Itanium member pointer expected");
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  } raw;
  std::memcpy(&raw, &member, sizeof(raw));
  if ((raw.ptr & 1) == 0 || raw.adjust != 0) return -1;
  return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}

struct Slot {
  const char* name;
  int actual;
  int expected;
};

void ExpectSlots(const char* interface_name, std::initializer_list<Slot> slots) {
  SCOPED_TRACE(interface_name);
  for (const Slot& slot : slots) EXPECT_EQ(slot.actual, slot.expected) << slot.name;
}

TEST(WebViewLayoutTest, EveryOperationSitsInTheEnginesSlot) {
  ExpectSlots("IWebViewListener", {
      {"destructor slot", SlotOf(&IWebViewListener::ReservedDestructorSlot), 0},
      {"OnViewCreated", SlotOf(&IWebViewListener::OnViewCreated), 1},
      {"OnViewShown", SlotOf(&IWebViewListener::OnViewShown), 2},
      {"OnViewClosing", SlotOf(&IWebViewListener::OnViewClosing), 3},
      {"OnViewClosed", SlotOf(&IWebViewListener::OnViewClosed), 4},
      {"OnLoadProgress", SlotOf(&IWebViewListener::OnLoadProgress), 5},
      {"OnDocumentReady", SlotOf(&IWebViewListener::OnDocumentReady), 6},
      {"OnUrlChanged", SlotOf(&IWebViewListener::OnUrlChanged), 7},
      {"OnTitleChanged", SlotOf(&IWebViewListener::OnTitleChanged), 8},
      {"OnNewView", SlotOf(&IWebViewListener::OnNewView), 9},
  });
  ExpectSlots("IWebViewAdvanceListener", {
      {"OnAdvanceEvent", SlotOf(&IWebViewAdvanceListener::OnAdvanceEvent), 0},
  });
  ExpectSlots("IWebViewExecuteFunction", {
      {"Execute", SlotOf(&IWebViewExecuteFunction::Execute), 0},
      {"FreeResult", SlotOf(&IWebViewExecuteFunction::FreeResult), 1},
      {"OnFunctionRemoved", SlotOf(&IWebViewExecuteFunction::OnFunctionRemoved), 2},
  });
  ExpectSlots("IWebViewExecuteCallback", {
      {"OnExecuteCallback", SlotOf(&IWebViewExecuteCallback::OnExecuteCallback), 0},
      {"OnCallbackDropped", SlotOf(&IWebViewExecuteCallback::OnCallbackDropped), 1},
  });
  // IWebViewEx continues IWebView's table.
  ExpectSlots("IWebViewEx", {
      {"GetEngineKind", SlotOf(&IWebViewEx::GetEngineKind), 0},
      {"SetListener", SlotOf(&IWebViewEx::SetListener), 1},
      {"Detach", SlotOf(&IWebViewEx::Detach), 2},
      {"SetCookie", SlotOf(&IWebViewEx::SetCookie), 3},
      {"Navigate", SlotOf(&IWebViewEx::Navigate), 4},
      {"Show", SlotOf(&IWebViewEx::Show), 5},
      {"Move", SlotOf(&IWebViewEx::Move), 6},
      {"Release", SlotOf(&IWebViewEx::Release), 7},
      {"SetFlag", SlotOf(&IWebViewEx::SetFlag), 8},
      {"Reload", SlotOf(&IWebViewEx::Reload), 9},
      {"SetAdvanceListener", SlotOf(&IWebViewEx::SetAdvanceListener), 10},
      {"GetAttribute", SlotOf(&IWebViewEx::GetAttribute), 11},
      {"SetAttribute", SlotOf(&IWebViewEx::SetAttribute), 12},
      {"CallPageFunction", SlotOf(&IWebViewEx::CallPageFunction), 13},
      {"ExecuteScript", SlotOf(&IWebViewEx::ExecuteScript), 14},
      {"ClearCallbacks", SlotOf(&IWebViewEx::ClearCallbacks), 15},
      {"RegisterFunction", SlotOf(&IWebViewEx::RegisterFunction), 16},
      {"UnregisterFunctions", SlotOf(&IWebViewEx::UnregisterFunctions), 17},
  });
  ExpectSlots("IWebViewFactory", {
      {"GetVersion", SlotOf(&IWebViewFactory::GetVersion), 0},
      {"SetOption", SlotOf(&IWebViewFactory::SetOption), 1},
      {"CreateView", SlotOf(&IWebViewFactory::CreateView), 2},
  });
  ExpectSlots("IMultiTabWebView", {
      {"GetTabCount", SlotOf(&IMultiTabWebView::GetTabCount), 0},
      {"Init", SlotOf(&IMultiTabWebView::Init), 1},
      {"CreateView", SlotOf(&IMultiTabWebView::CreateView), 2},
      {"Release", SlotOf(&IMultiTabWebView::Release), 3},
  });
}

// The table as the engine sees it: a call through the raw slot of a listener
// the client implements reaches the operation the engine means.
TEST(WebViewLayoutTest, EngineCallsThroughTheRawTableReachTheListener) {
  struct Recorder : IWebViewListener {
    int created = 0, closing = 0, ready = 0, new_view = 0, reserved = 0;
    void ReservedDestructorSlot(unsigned int) override { ++reserved; }
    void OnViewCreated(IWebView*) override { ++created; }
    void OnViewShown(IWebView*) override {}
    void OnViewClosing(IWebView*) override { ++closing; }
    void OnViewClosed(IWebView*) override {}
    void OnLoadProgress(IWebView*, int, int) override {}
    void OnDocumentReady(IWebView*) override { ++ready; }
    void OnUrlChanged(IWebView*, const wchar_t*) override {}
    void OnTitleChanged(IWebView*, const wchar_t*) override {}
    void OnNewView(IWebView*, const wchar_t*) override { ++new_view; }
  } recorder;
#if defined(__x86_64__)
  // On x86-64 Windows a member function is called like a free function with
  // |this| first.
  using ViewEvent = void (*)(IWebViewListener*, IWebView*);
  void** table = *reinterpret_cast<void***>(static_cast<IWebViewListener*>(&recorder));
  reinterpret_cast<ViewEvent>(table[1])(&recorder, nullptr);
  reinterpret_cast<ViewEvent>(table[3])(&recorder, nullptr);
  reinterpret_cast<ViewEvent>(table[6])(&recorder, nullptr);
  EXPECT_EQ(recorder.created, 1);
  EXPECT_EQ(recorder.closing, 1);
  EXPECT_EQ(recorder.ready, 1);
  EXPECT_EQ(recorder.reserved, 0);
#else
  GTEST_SKIP() << "raw calls are checked on the x86-64 test build";
#endif
}

}  // namespace
