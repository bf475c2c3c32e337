// Which document of a page target makes a native-function call. Calls arrive
// as intercepted requests (Fetch.requestPaused) that carry the id of the
// frame that sent them; the frames and their committed addresses come from
// the page events. Only the top frame's document may reach the client, and
// the client is told which document that was: the attributes "caller_url"
// and "caller_frame", answered on the calling thread while the call runs.
#pragma once

#include <json/json.h>

#include <map>
#include <mutex>
#include <string>

namespace webview_engine {

struct PageCaller {
  std::string url;   // the committed address of the calling frame's document
  bool top = false;  // the view's top frame (not an iframe, worker or unknown)
};

// The frames of one page target. Fed from the reader thread, in protocol
// order, so a call is matched with the document committed before it was
// sent; read from any thread.
//
// A worker's requests carry the id of the frame that made it, so the frame
// alone cannot tell a worker from its document: the page functions send a
// token only the engine and the injected function know (caller_token).
class FrameTable {
 public:
  FrameTable();
  // Random per table, drawn once: what FunctionScript puts in every call.
  const std::string& caller_token() const { return token_; }
  // Takes the frame events among |method|: Page.frameNavigated,
  // Page.navigatedWithinDocument, Page.frameDetached. Others are ignored.
  void OnEvent(const std::string& method, const Json::Value& params);
  // The caller of a Fetch.requestPaused event. A request that names no frame,
  // a frame not seen yet, that lacks the caller token (a worker's, or one a
  // script made itself), or whose Origin is not the recorded document's (a
  // document that committed after the record) has no top caller.
  PageCaller CallerOf(const Json::Value& request_paused) const;

 private:
  // A page makes frames at will: past this many the oldest records are not
  // kept (their calls then have no known document and are refused).
  static constexpr size_t kMaxFrames = 256;

  std::string token_;
  mutable std::mutex mutex_;
  std::string main_frame_;
  std::map<std::string, std::string> urls_;  // frame id -> committed address
};

// Marks the current thread as running the call of |caller| into the client
// for the scope's life.
class CallerScope {
 public:
  explicit CallerScope(const PageCaller& caller);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  const PageCaller* previous_;
};

// "caller_url": the calling document's address, NUL-terminated UTF-16, its
// size in bytes in |*size|; "caller_frame": 4 bytes, 1 for the top frame,
// else 0. Negative outside a call or when the buffer is too small (|*size|
// then holds the bytes needed). kNotCallerAttribute for any other name.
constexpr int kNotCallerAttribute = -1000;
int CallerAttribute(const wchar_t* name, void* buffer, int* size);

}  // namespace webview_engine
