/*
 * Drives Chromium over its DevTools protocol through one loopback socket, opening, placing and
 * closing pages for views. EnsureStarted launches the browser, Connect starts the reader thread,
 * and from then on Send numbers the commands while the reader hands answers to their replies and
 * events to the session sinks. Call and CallAll make this blocking, so they must not be used on
 * the reader thread, which is the one that delivers their answers. mutex_ guards the reply,
 * session and target tables and is released before replies and sinks are called. When the link
 * ends, FailAll answers what is still pending and tells the sessions.
 */
#include "outside/webview/chromium_browser.h"

#include "outside/webview/browser_host.h"

#include <ws2tcpip.h>
#include <bcrypt.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <json/json.h>

namespace webview_engine {
namespace {

// Bounds each step separately: a start may wait this long for the port and again for the discovery
// call. Opening a window allows twice this, 60 seconds, for the answer and then 30 more for its
// page to show.
constexpr unsigned kStartTimeoutMs = 30000;
// The protocol messages held whole; larger ones are dropped as they stream.
constexpr size_t kMaxProtocolMessage = 16u << 20;
// A message still incomplete beyond this size sets large_message_tick_, which
// ReceivingLargeMessage reads.
constexpr size_t kLargeMessage = 1u << 20;

// The mutex covers both the path and the pending text, so no line falls between the two while
// SetLogFile switches over.
struct LogState {
  std::mutex mutex;
  std::wstring path;
  std::string pending;  // lines written before a log file was named
};

LogState& Logs() {
  // It is never deleted, so static destructors and threads still running at exit can go on
  // logging.
  static LogState* state = new LogState();  // lives until the process ends
  return *state;
}

void AppendToFile(const std::wstring& path, const std::string& text) {
  // Append access with shared writing lets several processes add to one log, each write going to
  // its end. The file is opened for each call, so it is not held between lines.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  bool ok = false;
};

bool EnsureWinsock() {
  // The local static runs WSAStartup once even if threads arrive together, and a failure is
  // remembered for the life of the process.
  static WinsockInit init;
  return init.ok;
}


}  // namespace

void Log(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  // Larger than the text buffer by 152 bytes, which leaves room for the time, process id and line
  // end around a message cut at 2047 characters.
  char line[2200];
  std::snprintf(line, sizeof(line), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%lu] WebView: %s\r\n", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                ::GetCurrentProcessId(), text);
  ::OutputDebugStringA(line);
  LogState& logs = Logs();
  std::lock_guard<std::mutex> lock(logs.mutex);
  if (logs.path.empty()) {
    // The size is tested before the line is added, so the buffer can pass 64 KiB by part of one
    // line; after that, lines are left out until a file is named.
    if (logs.pending.size() < 64 * 1024) logs.pending += line;
    return;
  }
  AppendToFile(logs.path, line);
}

void SetLogFile(const std::wstring& path) {
  LogState& logs = Logs();
  std::lock_guard<std::mutex> lock(logs.mutex);
  if (path.empty() || path == logs.path) return;
  logs.path = path;
  const size_t slash = path.find_last_of(L"\\/");
  // MakeDirectories must not call Log: this thread already holds the log mutex, which is not
  // recursive, and would deadlock.
  if (slash != std::wstring::npos) MakeDirectories(path.substr(0, slash));
  if (!logs.pending.empty()) AppendToFile(logs.path, logs.pending);
  logs.pending.clear();
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures. Passing the length explicitly keeps embedded NULs and leaves a
  // terminator out of the count.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

ChromiumBrowser::~ChromiumBrowser() {
  // Shutting the socket down makes a recv blocked in the reader return, so that the join can
  // finish. The handle is closed only after the join, since its number could otherwise be reused
  // while the reader still holds it.
  if (socket_ != INVALID_SOCKET) ::shutdown(socket_, SD_BOTH);
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      reader_.detach();
    } else {
      reader_.join();
    }
  }
  if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
}

bool ChromiumBrowser::EnsureStarted(const std::wstring& profile, const std::string& user_agent) {
  std::lock_guard<std::mutex> lock(start_mutex_);
  // The first caller launches while the others wait on start_mutex_. Later calls reuse the stored
  // outcome, and return false once the link has closed because running_ is checked too.
  if (!start_attempted_) {
    start_attempted_ = true;
    const auto begin = std::chrono::steady_clock::now();
    start_ok_ = Launch(profile, user_agent);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    if (start_ok_) {
      Log("chromium %lu ready in %lld ms", browser_pid_, static_cast<long long>(ms));
    } else {
      Log("chromium did not start (%lld ms)", static_cast<long long>(ms));
      // Closing the link ends whatever did start.
      if (socket_ != INVALID_SOCKET) ::shutdown(socket_, SD_BOTH);
    }
  }
  return start_ok_ && running_;
}

namespace {

// A page drawn by the browser itself could get the browser's own bubbles
// over it (save this password, this address, translate): a game's login
// page would be covered. They are switched off in the profile's
// preferences, which the browser keeps; whatever else a player's profile
// holds stays.
// A view's place, as the watchdog's requests carry it.
Json::Value PlaceParams(const ViewPlace& place) {
  Json::Value params(Json::objectValue);
  params["parent"] = Json::UInt64(place.parent);
  params["x"] = place.x;
  params["y"] = place.y;
  params["width"] = place.width;
  params["height"] = place.height;
  params["show"] = place.show;
  return params;
}

// Loads the existing file, sets only the keys below and writes everything back. This has to happen
// before the browser starts, because a running browser keeps its preferences in memory and writes
// the file itself.
void QuietPreferences(const std::wstring& profile) {
  const std::wstring folder = profile + L"\\Default";
  const std::wstring path = folder + L"\\Preferences";
  Json::Value preferences(Json::objectValue);
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size = {};
    std::string text;
    // A file that is empty, 8 MiB or larger, unreadable or not a JSON object leaves the empty
    // object in place, and the keys below then make up the whole file.
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (8 << 20)) {
      text.resize(static_cast<size_t>(size.QuadPart));
      DWORD got = 0;
      if (!::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) got = 0;
      text.resize(got);
    }
    ::CloseHandle(file);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    if (reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr) && parsed.isObject()) {
      preferences = parsed;
    }
  }
  preferences["credentials_enable_service"] = false;
  preferences["profile"]["password_manager_enabled"] = false;
  preferences["autofill"]["profile_enabled"] = false;
  preferences["autofill"]["credit_card_enabled"] = false;
  preferences["translate"]["enabled"] = false;
  preferences["browser"]["check_default_browser"] = false;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, preferences);
  MakeDirectories(folder);
  file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Log("cannot write %s", WideToUtf8(path).c_str());
    return;
  }
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

bool ChromiumBrowser::Launch(const std::wstring& requested_profile, const std::string& user_agent) {
  if (!EnsureWinsock()) {
    Log("winsock unavailable");
    return false;
  }
  std::wstring profile = requested_profile;
  bool temporary = false;
  // Without a requested profile, a folder named after the process and a counter is used: the first
  // one in process 1234 is nqwebview-1234-1. The temporary flag passes on that it is to be removed
  // when the browser ends.
  if (profile.empty()) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    profile = std::wstring(temp) + L"nqwebview-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter);
    temporary = true;
  }
  while (!profile.empty() && (profile.back() == L'\\' || profile.back() == L'/')) profile.pop_back();
  if (!MakeDirectories(profile)) {
    Log("cannot create the profile folder %s", WideToUtf8(profile).c_str());
    return false;
  }
  profile_ = profile;
  QuietPreferences(profile);
  std::vector<std::wstring> switches = {
      // Each view's page draws into a browser window of its own, put into the
      // view's window on the display: no window until a view asks.
      L"--no-startup-window",
      L"--ozone-platform=x11",
      L"--disable-gpu",
      L"--disable-session-crashed-bubble",
      L"--hide-crash-restore-bubble",
      L"--noerrdialogs",
      L"--deny-permission-prompts",
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--disable-background-networking",
      L"--disable-component-update",
      L"--disable-sync",
      L"--disable-features=Translate,MediaRouter,OptimizationHints",
      L"--hide-scrollbars",
      L"--mute-audio",
  };
  if (!user_agent.empty()) switches.push_back(L"--user-agent=" + Utf8ToWide(user_agent));
  StartedBrowser started;
  if (!StartBrowserProcess(profile, temporary, switches, kStartTimeoutMs, &started)) return false;
  browser_pid_ = started.pid;
  if (!Connect(started.port, started.token)) return false;

  // Pages that exist before discovery (the start page) are ours; any page that
  // appears later without our asking is a popup and gets closed.
  devtools::Message answer;
  Json::Value discover(Json::objectValue);
  discover["discover"] = true;
  {
    // While creating_ is above zero, CloseStrayPopups returns early, so the pages announced during
    // discovery gather as suspects instead of being closed.
    std::lock_guard<std::mutex> lock(mutex_);
    ++creating_;
  }
  const bool discovered = Call("Target.setDiscoverTargets", discover, "", &answer, kStartTimeoutMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --creating_;
    // The suspects are adopted under the same lock that lowers creating_, so the reader thread
    // cannot close one of them between the two steps.
    for (auto& suspect : suspects_) our_targets_[suspect.first] = true;
    suspects_.clear();
  }
  if (!discovered || answer.failed) {
    Log("Target.setDiscoverTargets failed: %s", answer.error.c_str());
    return false;
  }
  return true;
}

bool ChromiumBrowser::Connect(int port, const std::string& token) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  // Commands are short and callers often wait for the answer, so letting TCP hold back small
  // packets would slow each round trip.
  BOOL no_delay = TRUE;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    Log("cannot connect to the watchdog on port %d", port);
    return false;
  }
  // The token has to be the first thing on the link, so it goes out before running_ lets any
  // command through.
  const std::string hello = token + "\n";
  if (::send(socket_, hello.data(), static_cast<int>(hello.size()), 0) != static_cast<int>(hello.size())) {
    return false;
  }
  // Set before the thread starts, because the thread clears it when the link ends. Set afterwards,
  // it could overwrite that and make a dead link look alive.
  running_ = true;
  reader_ = std::thread([this] {
    devtools::PipeReader reader(kMaxProtocolMessage);
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      std::string payload;
      devtools::PipeReader::Result result;
      // One recv may complete several messages or none, so whatever is complete is handled before
      // blocking again.
      while ((result = reader.Next(&payload)) != devtools::PipeReader::Result::kNeedMore) {
        devtools::Message message;
        std::string why;
        if (result == devtools::PipeReader::Result::kOversized) {
          // If a message too large to hold can still be identified, it goes on to Dispatch, so a
          // caller waiting for it need not run into its timeout.
          const bool known = devtools::RecoverOversized(payload, reader.tail(), &message);
          Log("dropped a protocol message of %zu bytes (%s)", reader.dropped_size(),
              known ? message.method.c_str() : "unknown");
          if (!known) continue;
        } else if (!devtools::ParseMessage(payload, &message, &why)) {
          Log("refused a protocol message: %s", why.c_str());
          continue;
        }
        // A message of the right shape with unexpected member types makes
        // jsoncpp throw; it is refused like a malformed one.
        try {
          Dispatch(message);
        } catch (const std::exception& e) {
          Log("refused a protocol message %s: %s", message.method.c_str(), e.what());
        }
      }
      const int got = ::recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
      // Zero is an orderly close and a negative value an error; both end the loop. After Shutdown
      // the close is expected and is not logged.
      if (got <= 0) {
        if (!shut_down_) Log("the browser's link closed");
        break;
      }
      reader.Feed(buffer.data(), static_cast<size_t>(got));
      if (reader.partial_size() > kLargeMessage) large_message_tick_ = static_cast<int64_t>(::GetTickCount64());
    }
    // Cleared before FailAll, so a reply that reacts to its failure by sending another command is
    // refused at once.
    running_ = false;
    FailAll();
  });
  return true;
}

bool ChromiumBrowser::SendText(const std::string& message) {
  // Held for the whole loop: send may take only part of the data, and bytes from another thread
  // must not land inside this message.
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (socket_ == INVALID_SOCKET) return false;
  // Each message ends with a NUL on the browser's pipe.
  const size_t total = message.size() + 1;
  size_t sent = 0;
  while (sent < total) {
    // The final NUL goes out in a send of its own. For a 10-byte message total is 11, and once
    // sent reaches 10 a single byte is left.
    const char* data = sent < message.size() ? message.data() + sent : "";
    const size_t left = sent < message.size() ? message.size() - sent : 1;
    const int n = ::send(socket_, data, static_cast<int>(left), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int64_t ChromiumBrowser::Send(const std::string& method, const Json::Value& params, const std::string& session,
                              Reply reply) {
  if (!running_) return 0;
  const int64_t id = next_id_++;
  // Registered before anything is sent, since the answer can reach the reader thread before
  // SendText returns.
  if (reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[id] = std::move(reply);
    // Records which session a pending reply belongs to, so ClosePage can find it. Commands to the
    // browser itself have no session and are not recorded.
    if (!session.empty()) reply_sessions_[id] = session;
  }
  std::string text = devtools::BuildCommand(id, method, params, session);
  // The watchdog answers these itself; the mark keeps them from the browser.
  if (method.rfind("Nq.", 0) == 0) text.insert(0, 1, '\x01');
  if (!SendText(text)) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_sessions_.erase(id);
    // A reply already taken was answered as failed by the link's end
    // (FailAll): the command counts as sent, so it is not answered twice.
    return reply && replies_.erase(id) == 0 ? id : 0;
  }
  return id;
}

bool ChromiumBrowser::Call(const std::string& method, const Json::Value& params, const std::string& session,
                           devtools::Message* answer, unsigned timeout_ms) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool ready = false;
    devtools::Message message;
  };
  // Shared with the reply, because the reader may take the reply out of replies_ just as this call
  // times out, and then run it after the call has returned.
  auto waiter = std::make_shared<Waiter>();
  const int64_t id = Send(method, params, session, [waiter](const devtools::Message& message) {
    std::lock_guard<std::mutex> lock(waiter->mutex);
    waiter->message = message;
    waiter->ready = true;
    waiter->done.notify_all();
  });
  if (id == 0) {
    answer->failed = true;
    answer->error = "not connected";
    return false;
  }
  std::unique_lock<std::mutex> lock(waiter->mutex);
  if (!waiter->done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return waiter->ready; })) {
    // The waiter's mutex is released first, so the two locks are not held together here. Once the
    // entry is erased, a late answer finds nothing in Dispatch and is dropped.
    lock.unlock();
    std::lock_guard<std::mutex> map_lock(mutex_);
    replies_.erase(id);
    reply_sessions_.erase(id);
    answer->failed = true;
    answer->error = "no answer to " + method;
    return false;
  }
  *answer = waiter->message;
  // An answer can arrive and still report an error, so false covers that as well as a refused send
  // or a timeout; answer->failed is set in each case.
  return !answer->failed;
}

void ChromiumBrowser::Dispatch(const devtools::Message& message) {
  // A positive id marks an answer. Its entry is removed under the lock, so when Dispatch, FailAll
  // and ClosePage compete, only the one that removes it runs the reply. The reply runs unlocked
  // because it may send commands itself.
  if (message.id > 0) {
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = replies_.find(message.id);
      if (it == replies_.end()) return;
      reply = std::move(it->second);
      replies_.erase(it);
      reply_sessions_.erase(message.id);
    }
    reply(message);
    return;
  }
  if (message.session_id.empty()) {
    const Json::Value& info = message.params["targetInfo"];
    if (message.method == "Target.targetCreated" && info["type"].asString() == "page") {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string id = info["targetId"].asString();
      auto expected = expected_.find(info["url"].asString());
      // OpenWindowPage stores its unique address with an empty id before it asks for the window.
      // The first page seen with that address fills in the id and wakes the wait there; a later
      // one does not replace it.
      if (expected != expected_.end() && expected->second.empty()) {
        expected->second = id;
        our_targets_[id] = true;
        target_seen_.notify_all();
      }
      // Only a suspect for now: this event can come before the Target.createTarget answer that
      // names the page as ours.
      if (!our_targets_.count(id)) suspects_[id] = true;
      live_pages_[id] = true;
    } else if (message.method == "Target.detachedFromTarget" || message.method == "Target.targetCrashed" ||
               message.method == "Target.targetDestroyed") {
      std::shared_ptr<SessionSink> sink;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message.method == "Target.targetDestroyed") live_pages_.erase(message.params["targetId"].asString());
        const std::string session = message.params["sessionId"].asString();
        // Only an event that carries a session id, such as Target.detachedFromTarget, removes a
        // session; an empty id must not be looked up.
        auto it = session.empty() ? sessions_.end() : sessions_.find(session);
        if (it != sessions_.end()) {
          // Taking a strong reference under the lock keeps the sink alive until it is called
          // below, after the lock is released.
          sink = it->second.lock();
          sessions_.erase(it);
        }
      }
      if (sink) sink->OnSessionLost();
    }
    CloseStrayPopups();
    return;
  }
  std::shared_ptr<SessionSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(message.session_id);
    // If the view is already gone, lock() gives null and the event is dropped.
    if (it != sessions_.end()) sink = it->second.lock();
  }
  if (sink) sink->OnProtocolEvent(message);
}

bool ChromiumBrowser::ReceivingLargeMessage() const {
  const int64_t tick = large_message_tick_;
  // Holds for 5 seconds after the reader last saw a large partial message: a tick of 100000 counts
  // until 104999. Zero means there has been none.
  return tick != 0 && static_cast<int64_t>(::GetTickCount64()) - tick < 5000;
}

int ChromiumBrowser::StrayPages() {
  std::lock_guard<std::mutex> lock(mutex_);
  int stray = 0;
  // The comparison adds 1 for each live page not in our_targets_. A popup already told to close
  // still counts until its Target.targetDestroyed event arrives.
  for (const auto& page : live_pages_) stray += our_targets_.count(page.first) == 0;
  return stray;
}

void ChromiumBrowser::CloseStrayPopups() {
  std::vector<std::string> close;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page of ours may be announced before its answer names it, so nothing is closed while one
    // is being opened. The suspects are kept for a later pass.
    if (creating_ > 0) return;
    for (auto& suspect : suspects_) {
      if (!our_targets_.count(suspect.first)) close.push_back(suspect.first);
    }
    suspects_.clear();
  }
  // Sent after the lock is released, because Send can take mutex_ itself and the mutex is not
  // recursive.
  for (const std::string& id : close) {
    Json::Value params(Json::objectValue);
    params["targetId"] = id;
    Send("Target.closeTarget", params, "");
  }
}

void ChromiumBrowser::FailAll() {
  std::map<int64_t, Reply> replies;
  std::map<std::string, std::weak_ptr<SessionSink>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The tables are swapped out under the lock and worked through without it, since a reply or a
    // sink may call back into methods that lock mutex_.
    replies.swap(replies_);
    reply_sessions_.clear();
    sessions.swap(sessions_);
  }
  devtools::Message failed;
  failed.failed = true;
  failed.error = "connection closed";
  for (auto& reply : replies) {
    failed.id = reply.first;
    reply.second(failed);
  }
  for (auto& session : sessions) {
    if (auto sink = session.second.lock()) sink->OnSessionLost();
  }
}

// Sends the commands back to back and waits once, so they share one timeout and need about one
// round trip instead of one each.
bool ChromiumBrowser::CallAll(const std::vector<std::pair<std::string, Json::Value>>& commands,
                              const std::string& session, devtools::Message* answer, unsigned timeout_ms) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    size_t left = 0;
    std::vector<devtools::Message> answers;
  };
  auto waiter = std::make_shared<Waiter>();
  waiter->left = commands.size();
  waiter->answers.resize(commands.size());
  std::vector<int64_t> ids;
  for (size_t i = 0; i < commands.size(); ++i) {
    const int64_t id = Send(commands[i].first, commands[i].second, session, [waiter, i](const devtools::Message& m) {
      std::lock_guard<std::mutex> lock(waiter->mutex);
      // Stored by position, so the order in which the answers arrive does not matter; the last to
      // arrive wakes the caller.
      waiter->answers[i] = m;
      if (--waiter->left == 0) waiter->done.notify_all();
    });
    if (id == 0) {
      // The commands already sent may still take effect in the browser; only their answers are
      // given up.
      std::lock_guard<std::mutex> lock(mutex_);
      for (int64_t sent : ids) {
        replies_.erase(sent);
        reply_sessions_.erase(sent);
      }
      answer->failed = true;
      answer->error = "not connected";
      return false;
    }
    ids.push_back(id);
  }
  std::unique_lock<std::mutex> lock(waiter->mutex);
  // With an empty list, left is 0 from the start: the wait ends at once and the call succeeds
  // without touching *answer. So front() below is not reached with nothing in the list.
  if (!waiter->done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return waiter->left == 0; })) {
    lock.unlock();
    std::lock_guard<std::mutex> map_lock(mutex_);
    for (int64_t sent : ids) {
      replies_.erase(sent);
      reply_sessions_.erase(sent);
    }
    answer->failed = true;
    answer->error = "no answer to " + commands.front().first;
    return false;
  }
  // Reports the first failure in command order, not in order of arrival: if the second and third
  // of three fail, the second is returned. With no failure, the last command's answer is.
  for (const devtools::Message& m : waiter->answers) {
    if (m.failed) {
      *answer = m;
      return false;
    }
  }
  if (!waiter->answers.empty()) *answer = waiter->answers.back();
  return true;
}

bool ChromiumBrowser::OpenWindowPage(const ViewPlace& place, std::string* target_id, uint64_t* window) {
  std::string token;
  if (!RandomToken(&token)) return false;
  // The window is found on the display by this name, and its page among the
  // browser's targets by this address.
  const std::string name = "nqview-" + token.substr(0, 24);
  const std::string url = "data:text/html,<title>" + name + "</title>";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both changes must be in place before Nq.open is sent. The page's event can reach the reader
    // before the answer does; without them the page would become a suspect and be closed as a
    // popup.
    expected_[url].clear();
    ++creating_;
  }
  Json::Value open = PlaceParams(place);
  open["url"] = url;
  open["name"] = name;
  devtools::Message answer;
  const bool opened = Call("Nq.open", open, "", &answer, kStartTimeoutMs * 2);
  if (!opened) Log("no window of its own for a page: %s", answer.error.c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  if (opened) {
    // The watchdog's answer and the browser's event are separate messages, so the window may be
    // known before the page's id. Dispatch fills in the id and signals.
    target_seen_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                          [&] { return !expected_[url].empty() || !running_; });
  }
  *target_id = expected_[url];
  expected_.erase(url);
  --creating_;
  *window = answer.result["window"].asUInt64();
  if (opened && target_id->empty()) Log("the page of a new window did not show");
  // A page without a window cannot be put into the view, so it is closed and its id cleared, and
  // OpenPage falls back to an off-screen page. The lock is dropped first because Send may need it.
  if (!target_id->empty() && *window == 0) {
    lock.unlock();
    Json::Value close(Json::objectValue);
    close["targetId"] = *target_id;
    Send("Target.closeTarget", close, "");
    target_id->clear();
  }
  return !target_id->empty() && *window != 0;
}

bool ChromiumBrowser::OpenPage(std::weak_ptr<SessionSink> sink, const ViewPlace* place, std::string* target_id,
                               std::string* session_id, uint64_t* window) {
  *window = 0;
  devtools::Message answer;
  // A window inside the view is tried first when a place is given. Otherwise, or if that fails, an
  // off-screen page is created and *window stays 0, which tells the caller which kind it got.
  if (!place || !OpenWindowPage(*place, target_id, window)) {
    *window = 0;
    Json::Value create(Json::objectValue);
    create["url"] = "about:blank";
    // Drawn off the screen; the view shows its frames.
    create["newWindow"] = true;
    create["left"] = -32000;
    create["top"] = -32000;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++creating_;
    }
    const bool created = Call("Target.createTarget", create, "", &answer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --creating_;
      // Claimed under the same lock that lowers creating_, so the page is known as ours before a
      // popup sweep can run again.
      if (created) our_targets_[answer.result["targetId"].asString()] = true;
    }
    CloseStrayPopups();
    if (!created) {
      Log("Target.createTarget failed: %s", answer.error.c_str());
      return false;
    }
    *target_id = answer.result["targetId"].asString();
  }
  CloseStrayPopups();
  Json::Value attach(Json::objectValue);
  attach["targetId"] = *target_id;
  // A flat session shares this link and marks its messages with a session id, which is what
  // Dispatch routes by.
  attach["flatten"] = true;
  if (!Call("Target.attachToTarget", attach, "", &answer)) {
    Log("Target.attachToTarget failed: %s", answer.error.c_str());
    return false;
  }
  *session_id = answer.result["sessionId"].asString();
  std::lock_guard<std::mutex> lock(mutex_);
  // Events of this session that arrive before this entry exists have no sink and are dropped.
  sessions_[*session_id] = std::move(sink);
  return true;
}

void ChromiumBrowser::ClosePage(const std::string& target_id, const std::string& session_id) {
  // What the page was still to answer is answered as failed: a crashed
  // page never answers, and nobody may wait for it.
  std::vector<std::pair<int64_t, Reply>> orphans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed before the page is closed, so the detach event that follows finds no session and the
    // sink is not told of a loss it asked for.
    sessions_.erase(session_id);
    for (auto it = reply_sessions_.begin(); it != reply_sessions_.end();) {
      // Entries of other sessions, and those whose reply is already gone, are stepped over. A
      // match is moved out and erased from both maps, to be answered once the lock is released.
      auto reply = it->second == session_id ? replies_.find(it->first) : replies_.end();
      if (reply == replies_.end()) {
        ++it;
        continue;
      }
      orphans.emplace_back(it->first, std::move(reply->second));
      replies_.erase(reply);
      it = reply_sessions_.erase(it);
    }
  }
  devtools::Message failed;
  failed.failed = true;
  failed.error = "the page was closed";
  for (auto& orphan : orphans) {
    failed.id = orphan.first;
    orphan.second(failed);
  }
  // Without a target the pending replies have still been answered, but there is no page to close.
  if (target_id.empty()) return;
  Json::Value params(Json::objectValue);
  params["targetId"] = target_id;
  Send("Target.closeTarget", params, "");
}

namespace {
Json::Value WindowParams(uint64_t window) {
  Json::Value params(Json::objectValue);
  params["window"] = Json::UInt64(window);
  return params;
}
}  // namespace

void ChromiumBrowser::PlaceWindow(uint64_t window, const ViewPlace& place) {
  Json::Value params = PlaceParams(place);
  params["window"] = Json::UInt64(window);
  // Nobody waits for this answer, so a failure is only logged. The reply captures just the window
  // number by value and does not depend on the caller still being there.
  Send("Nq.place", params, "", [window](const devtools::Message& answer) {
    if (answer.failed) Log("window %llu not placed: %s", static_cast<unsigned long long>(window), answer.error.c_str());
  });
}

void ChromiumBrowser::FocusWindow(uint64_t window) { Send("Nq.focus", WindowParams(window), ""); }

void ChromiumBrowser::ReleaseWindow(uint64_t window) {
  devtools::Message answer;
  // Unlike placing and focusing, this waits, for up to 2 seconds, so the watchdog has normally
  // answered before the caller goes on. The outcome is ignored.
  Call("Nq.release", WindowParams(window), "", &answer, 2000);
}

void ChromiumBrowser::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested and set under the lock, so only the first call goes on to close the browser.
    if (shut_down_) return;
    shut_down_ = true;
  }
  Send("Browser.close", Json::Value(Json::objectValue), "");
  // The watchdog closes the link once Chromium is gone; closing it from here
  // after a grace period ends Chromium for certain.
  auto self = shared_from_this();
  // The thread's shared reference keeps this object alive for the grace period, and Shutdown
  // returns at once. shared_from_this needs a shared_ptr that already owns the object, so Shutdown
  // cannot be called from the destructor.
  std::thread([self] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (self->running_ && std::chrono::steady_clock::now() < deadline) ::Sleep(50);
    if (self->socket_ != INVALID_SOCKET) ::shutdown(self->socket_, SD_BOTH);
  }).detach();
}

}  // namespace webview_engine
