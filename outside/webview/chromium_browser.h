// One Chromium run by the engine: the process (kept by a native watchdog so
// that it never outlives us), and the DevTools protocol over the watchdog's
// link to the browser's pipe, with sessions of page targets.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/webview/devtools_wire.h"

namespace webview_engine {

// The engine's own log: to the debugger and, once a view names it, a file.
void Log(const char* format, ...);
void SetLogFile(const std::wstring& path);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Receives a session's events on the connection's reader thread; it must
// only hand work on, never wait for the connection.
class SessionSink {
 public:
  virtual void OnProtocolEvent(const devtools::Message& message) = 0;
  // The session or the whole browser went away.
  virtual void OnSessionLost() = 0;

 protected:
  ~SessionSink() = default;
};

// Where a view's own browser window goes: into the X window behind the
// view's top-level window (|parent|), at the view's place on the screen.
struct ViewPlace {
  uint64_t parent = 0;
  int x = 0, y = 0, width = 1, height = 1;
  bool show = false;
  bool operator==(const ViewPlace& o) const {
    return parent == o.parent && x == o.x && y == o.y && width == o.width && height == o.height && show == o.show;
  }
  bool operator!=(const ViewPlace& o) const { return !(*this == o); }
};

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
 public:
  using Reply = std::function<void(const devtools::Message&)>;

  ChromiumBrowser() = default;
  ~ChromiumBrowser();
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

  // Starts Chromium once with |profile| as its user-data directory (a fresh
  // temporary one when empty) and connects. Blocks up to the start time-out;
  // later calls wait for the first and return its outcome.
  bool EnsureStarted(const std::wstring& profile, const std::string& user_agent);
  bool running() const { return running_; }
  unsigned long browser_pid() const { return browser_pid_; }
  // Page targets open in the browser that no view asked for (popups on
  // their way out).
  int StrayPages();

  // Sends a command; |reply| runs on the reader thread (may be empty). Returns
  // the message id, 0 when the connection is down.
  int64_t Send(const std::string& method, const Json::Value& params, const std::string& session,
               Reply reply = nullptr);
  // Sends and waits for the answer; never call it on the reader thread.
  bool Call(const std::string& method, const Json::Value& params, const std::string& session,
            devtools::Message* answer, unsigned timeout_ms = 15000);

  // Sends every command at once and waits for all their answers: one round
  // trip instead of one each. False, with the first failed answer in
  // |answer|, when any failed.
  bool CallAll(const std::vector<std::pair<std::string, Json::Value>>& commands, const std::string& session,
               devtools::Message* answer, unsigned timeout_ms = 15000);

  // A page target for a view: created, attached, routed to |sink|. The
  // target id and session id come back. With |place|, the page gets a
  // browser window of its own put at that place, which draws the page
  // itself (its X window comes back in |window|); without, or when that
  // cannot be done, the page is drawn off the screen and |window| is 0.
  bool OpenPage(std::weak_ptr<SessionSink> sink, const ViewPlace* place, std::string* target_id,
                std::string* session_id, uint64_t* window);
  // A view's own window: moved, shown or hidden; given the keyboard; taken
  // out of a top-level window that is about to go (waits for that).
  void PlaceWindow(uint64_t window, const ViewPlace& place);
  void FocusWindow(uint64_t window);
  void ReleaseWindow(uint64_t window);
  // Stops routing and closes the target.
  void ClosePage(const std::string& target_id, const std::string& session_id);

  // True while a large message is on its way from the browser, or was a
  // moment ago: a page that sent it is busy, not hung.
  bool ReceivingLargeMessage() const;

  // Asks Chromium to close and lets the watchdog end it; never blocks.
  void Shutdown();

 private:
  bool Launch(const std::wstring& profile, const std::string& user_agent);
  bool OpenWindowPage(const ViewPlace& place, std::string* target_id, uint64_t* window);
  bool Connect(int port, const std::string& token);
  void ReadLoop();
  void Dispatch(const devtools::Message& message);
  void FailAll();
  void CloseStrayPopups();
  bool SendText(const std::string& message);

  std::mutex start_mutex_;
  bool start_attempted_ = false;
  bool start_ok_ = false;
  std::atomic<bool> running_{false};
  unsigned long browser_pid_ = 0;
  std::wstring profile_;

  SOCKET socket_ = INVALID_SOCKET;  // the watchdog's link; open while Chromium may live
  std::mutex send_mutex_;
  std::thread reader_;
  std::atomic<int64_t> next_id_{1};

  std::mutex mutex_;  // guards everything below
  std::map<int64_t, Reply> replies_;
  std::map<int64_t, std::string> reply_sessions_;  // of the replies sent to a page's session
  std::atomic<int64_t> large_message_tick_{0};     // GetTickCount64 when one last arrived
  std::map<std::string, std::weak_ptr<SessionSink>> sessions_;  // session id -> view
  std::map<std::string, bool> our_targets_;       // target ids we opened or found at start
  std::map<std::string, bool> suspects_;          // page targets not (yet) known as ours
  std::map<std::string, bool> live_pages_;        // every page target not destroyed yet
  int creating_ = 0;                              // createTarget calls in flight
  std::map<std::string, std::string> expected_;   // address of a window asked for -> its target id
  std::condition_variable target_seen_;
  bool shut_down_ = false;
};

}  // namespace webview_engine
