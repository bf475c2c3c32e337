// The engine's keeper of one Chromium, a native Linux program: it runs the
// browser with its DevTools protocol on a pipe (fds 3 and 4, NUL-terminated
// JSON), so no port of the browser ever listens, and relays that pipe over a
// single loopback link to the engine. The link is offered once, on a port
// chosen by the system and written to a file, and only to a peer that first
// presents the token given on our command line. When the link closes for any
// reason (the engine released the browser, its process crashed or was
// killed, the whole Wine session ended) the browser's process group is ended
// and we exit; when the browser ends by itself, the link is closed, which
// tells the engine.
//
// The port file holds the link port and the browser's process id, a line each.
//
// Usage: nqwatchdog TOKEN PORT_FILE LOG_FILE REMOVE_DIR|"" CHROMIUM [ARGS...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "x_views.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one direction may hold before its source is no longer read; the
// sender then waits, so nothing grows without bound.
constexpr size_t kRelayBuffer = 4u << 20;
constexpr size_t kMaxToken = 256;
constexpr int kMaxStrangers = 8;
constexpr auto kStrangerTime = std::chrono::seconds(3);
constexpr auto kPeerTime = std::chrono::seconds(60);
constexpr auto kTermGrace = std::chrono::milliseconds(2500);
// The engine's own requests start with this byte, which no protocol message
// does; they are answered here and never reach the browser.
constexpr char kControlMark = '\x01';
constexpr size_t kMaxControl = 64u << 10;
constexpr size_t kMaxPendingViews = 64;
// A new browser window appears within a second or two on an idle machine.
constexpr auto kViewTime = std::chrono::seconds(30);

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "nqwatchdog[%d]: ", static_cast<int>(getpid()));
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Compares without an early exit, so the time taken tells nothing.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool WritePortFile(const std::string& path, int port, pid_t browser) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = std::to_string(port) + "\n" + std::to_string(browser) + "\n";
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// Starts |args| with stdin from /dev/null and output to the log; with the
// protocol pipe on fds 3 and 4 when |to_browser| is given; in process group
// |group| (0: a group of its own, to be ended as a whole); killed with us if
// we die first.
pid_t Run(std::vector<std::string> args, pid_t group, int log_fd, int to_browser = -1, int from_browser = -1) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, group);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // Everything is moved above the fds it goes to before any of them is set.
  const int log = fcntl(log_fd, F_DUPFD, 10), null = open("/dev/null", O_RDONLY);
  const int low_null = fcntl(null, F_DUPFD, 10);
  if (to_browser >= 0) {
    const int in = fcntl(to_browser, F_DUPFD, 10), out = fcntl(from_browser, F_DUPFD, 10);
    dup2(in, 3);
    dup2(out, 4);
  }
  dup2(low_null, 0);
  dup2(log, 1);
  dup2(log, 2);
  for (int fd = to_browser >= 0 ? 5 : 3; fd < 1024; ++fd) close(fd);
  execv(argv[0], argv.data());
  _exit(127);
}

// The browser's command line: ours with the switches only we decide. The
// sandbox cannot run as root: only then is it switched off, and the warning
// bar that comes with that hidden.
std::vector<std::string> BrowserArgs(char** argv, bool as_root) {
  std::vector<std::string> args = {argv[0]};
  if (as_root) {
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  return args;
}

// A window of its own for one page: the running browser is asked through
// its own single-instance channel (a second start with the same profile) to
// open |url| as an app window, which has no tab strip or address bar.
std::vector<std::string> AppWindowArgs(char** argv, bool as_root, const std::string& url) {
  std::vector<std::string> args;
  for (const std::string& arg : BrowserArgs(argv, as_root)) {
    if (arg != "--no-startup-window") args.push_back(arg);
  }
  args.push_back("--app=" + url);
  return args;
}

// Ends the browser's whole process group: politely, then for certain.
void EndBrowser(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + kTermGrace;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // helpers that outlived it
      return;
    }
    usleep(20000);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void RemoveTree(const std::string& dir) {
  if (dir.empty() || dir == "/") return;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/rm", "rm", "-rf", "--", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

struct Stranger {
  int fd;
  Clock::time_point deadline;
  std::string said;
};

// Bytes on their way in one direction; what was written is skipped by an
// offset and dropped only once it is most of the buffer, so a large message
// is not moved in memory for every write.
struct Relay {
  std::string bytes;
  size_t sent = 0;
  size_t size() const { return bytes.size() - sent; }
  bool empty() const { return size() == 0; }
};

// Reads what |from| has into |got|. False when it is finished.
bool ReadSome(short events, int from, std::string* got) {
  got->clear();
  if (!(events & (POLLIN | POLLHUP | POLLERR))) return true;
  char chunk[65536];
  const ssize_t n = read(from, chunk, sizeof(chunk));
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  got->assign(chunk, static_cast<size_t>(n));
  return true;
}

// Writes what |relay| holds to |to| as far as it takes it. False when |to|
// is finished.
bool WriteSome(short events, int to, Relay* relay) {
  if (!(events & (POLLOUT | POLLERR | POLLHUP)) || relay->empty()) return true;
  const ssize_t sent = write(to, relay->bytes.data() + relay->sent, relay->size());
  if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
  if (sent > 0) relay->sent += static_cast<size_t>(sent);
  if (relay->empty()) {
    relay->bytes.clear();
    relay->sent = 0;
  } else if (relay->sent > relay->bytes.size() / 2) {
    relay->bytes.erase(0, relay->sent);
    relay->sent = 0;
  }
  return true;
}

// Splits the engine's stream at its NULs: protocol messages go on to the
// browser, the engine's own requests (marked) are taken out whole.
class EngineStream {
 public:
  void Feed(const std::string& bytes, Relay* to_browser, std::vector<std::string>* controls) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (at_start_) {
        at_start_ = false;
        control_ = bytes[at] == kControlMark;
        oversized_ = false;
        request_.clear();
        if (control_) {
          ++at;
          continue;
        }
      }
      const size_t nul = bytes.find('\0', at);
      const size_t end = nul == std::string::npos ? bytes.size() : nul + 1;
      if (!control_) {
        to_browser->bytes.append(bytes, at, end - at);
      } else if (!oversized_) {
        const size_t length = (nul == std::string::npos ? bytes.size() : nul) - at;
        if (request_.size() + length > kMaxControl) {
          oversized_ = true;
          request_.clear();
          Say("dropped an oversized request of the engine");
        } else {
          request_.append(bytes, at, length);
        }
      }
      if (nul != std::string::npos) {
        if (control_ && !oversized_) controls->push_back(request_);
        at_start_ = true;
      }
      at = end;
    }
  }

 private:
  bool at_start_ = true;
  bool control_ = false;
  bool oversized_ = false;
  std::string request_;
};

// A view's window asked for and not on the display yet.
struct PendingView {
  int64_t id;
  std::string name;
  Window parent;
  int x, y, width, height;
  bool show;
  Clock::time_point deadline;
};

// The engine's requests about views: answered into |answers|, which go to
// the engine between two of the browser's messages.
class ViewRequests {
 public:
  ViewRequests(char** browser_argv, bool as_root, pid_t browser, int log_fd)
      : argv_(browser_argv), as_root_(as_root), browser_(browser), log_fd_(log_fd) {}

  bool waiting() const { return !pending_.empty(); }
  int display_fd() const { return views_.fd(); }
  void OnDisplayEvents() { views_.OnEvents(); }
  int Redraw() { return views_.Redraw(); }

  void Handle(const std::string& text, std::vector<std::string>* answers) {
    watchdog::Control request;
    if (!watchdog::ParseControl(text, &request)) {
      Say("refused a malformed request of the engine");
      return;
    }
    const int64_t id = request.id;
    if (!views_.Ready()) {
      answers->push_back(watchdog::ControlError(id, "no X display"));
      return;
    }
    const Window window = static_cast<Window>(request.Number("window"));
    std::string error;
    if (request.method == "Nq.open") {
      const std::string url = request.String("url"), name = request.String("name");
      if (url.empty() || name.size() < 8 || url.find(name) == std::string::npos) {
        answers->push_back(watchdog::ControlError(id, "a window needs an address holding its name"));
        return;
      }
      if (pending_.size() >= kMaxPendingViews) {
        answers->push_back(watchdog::ControlError(id, "too many windows on their way"));
        return;
      }
      const pid_t opener = Run(AppWindowArgs(argv_, as_root_, url), browser_, log_fd_);
      if (opener < 0) {
        answers->push_back(watchdog::ControlError(id, "cannot start the browser"));
        return;
      }
      openers_.push_back(opener);
      pending_.push_back({id, name, static_cast<Window>(request.Number("parent")),
                          static_cast<int>(request.Number("x")), static_cast<int>(request.Number("y")),
                          static_cast<int>(request.Number("width")), static_cast<int>(request.Number("height")),
                          request.Number("show") != 0, Clock::now() + kViewTime});
      return;
    } else if (request.method == "Nq.place") {
      error = views_.Place(window, static_cast<Window>(request.Number("parent")), static_cast<int>(request.Number("x")),
                           static_cast<int>(request.Number("y")), static_cast<int>(request.Number("width")),
                           static_cast<int>(request.Number("height")), request.Number("show") != 0);
    } else if (request.method == "Nq.focus") {
      error = views_.Focus(window);
    } else if (request.method == "Nq.release") {
      error = views_.Release(window);
    } else {
      error = "unknown request " + request.method;
    }
    answers->push_back(error.empty() ? watchdog::ControlResult(id, "") : watchdog::ControlError(id, error));
  }

  // Looks for the windows asked for; each found is put in place and named
  // to the engine.
  void Poll(std::vector<std::string>* answers) {
    for (size_t i = 0; i < openers_.size();) {
      if (waitpid(openers_[i], nullptr, WNOHANG) == openers_[i]) {
        openers_.erase(openers_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    const auto now = Clock::now();
    for (size_t i = 0; i < pending_.size();) {
      const PendingView& view = pending_[i];
      const Window window = views_.Find(view.name);
      if (window) {
        const std::string error =
            views_.Place(window, view.parent, view.x, view.y, view.width, view.height, view.show);
        answers->push_back(error.empty()
                               ? watchdog::ControlResult(view.id, "\"window\":" + std::to_string(window))
                               : watchdog::ControlError(view.id, error));
      } else if (now > view.deadline) {
        answers->push_back(watchdog::ControlError(view.id, "no window appeared"));
      } else {
        ++i;
        continue;
      }
      pending_.erase(pending_.begin() + static_cast<long>(i));
    }
  }

 private:
  char** argv_;
  bool as_root_;
  pid_t browser_;
  int log_fd_;
  watchdog::XViews views_;
  std::vector<PendingView> pending_;
  std::vector<pid_t> openers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: nqwatchdog TOKEN PORT_FILE LOG_FILE REMOVE_DIR CHROMIUM [ARGS...]\n");
    return 2;
  }
  const std::string token = argv[1];
  // The token leaves our visible command line at once.
  std::memset(argv[1], 'x', std::strlen(argv[1]));
  const std::string port_file = argv[2], log_file = argv[3], remove_dir = argv[4];
  if (token.empty() || token.size() > kMaxToken) return 2;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  const int log_fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd >= 0) dup2(log_fd, 2);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addr_len = sizeof(addr);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listener, kMaxStrangers) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0) {
    Say("cannot listen: %s", std::strerror(errno));
    return 1;
  }
  SetNonBlocking(listener);

  int to_browser[2], from_browser[2];
  if (pipe2(to_browser, O_CLOEXEC) != 0 || pipe2(from_browser, O_CLOEXEC) != 0) return 1;
  const bool as_root = geteuid() == 0;
  const int browser_log = log_fd >= 0 ? log_fd : null;
  std::vector<std::string> browser_args = BrowserArgs(argv + 5, as_root);
  browser_args.insert(browser_args.begin() + 1, "--remote-debugging-pipe");
  const pid_t browser = Run(browser_args, 0, browser_log, to_browser[0], from_browser[1]);
  if (browser < 0) {
    Say("cannot start %s", argv[5]);
    return 1;
  }
  close(to_browser[0]);
  close(from_browser[1]);
  const int to = to_browser[1], from = from_browser[0];
  SetNonBlocking(to);
  SetNonBlocking(from);
  if (!WritePortFile(port_file, ntohs(addr.sin_port), browser)) {
    Say("cannot write %s", port_file.c_str());
    EndBrowser(browser);
    return 1;
  }

  int link = -1;
  int open_listener = listener;
  std::vector<Stranger> strangers;
  Relay up, down;  // engine -> browser, browser -> engine
  EngineStream engine_stream;
  ViewRequests view_requests(argv + 5, as_root, browser, browser_log);
  std::vector<std::string> requests, answers;
  bool down_whole = true;  // what went to |down| ends between two messages
  std::string got;
  const auto peer_deadline = Clock::now() + kPeerTime;
  const char* why = "";
  for (;;) {
    int status = 0;
    if (waitpid(browser, &status, WNOHANG) == browser) {
      why = "the browser ended";
      // Whatever it still said goes out before the link closes.
      if (link >= 0) {
        char chunk[65536];
        ssize_t got;
        while ((got = read(from, chunk, sizeof(chunk))) > 0 && down.size() < kRelayBuffer) {
          down.bytes.append(chunk, static_cast<size_t>(got));
        }
        fcntl(link, F_SETFL, fcntl(link, F_GETFL) & ~O_NONBLOCK);
        if (!down.empty()) (void)!write(link, down.bytes.data() + down.sent, down.size());
      }
      kill(-browser, SIGKILL);
      break;
    }
    std::vector<pollfd> fds;
    const auto now = Clock::now();
    if (link < 0 && now > peer_deadline) {
      why = "no engine came";
      EndBrowser(browser);
      break;
    }
    for (size_t i = 0; i < strangers.size();) {
      if (now > strangers[i].deadline) {
        close(strangers[i].fd);
        strangers.erase(strangers.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    if (open_listener >= 0) fds.push_back({open_listener, POLLIN, 0});
    for (const Stranger& s : strangers) fds.push_back({s.fd, POLLIN, 0});
    const size_t relay_at = fds.size();
    if (link >= 0) {
      fds.push_back({link, static_cast<short>((up.size() < kRelayBuffer ? POLLIN : 0) | (down.empty() ? 0 : POLLOUT)),
                     0});
      fds.push_back({from, static_cast<short>(down.size() < kRelayBuffer ? POLLIN : 0), 0});
      fds.push_back({to, static_cast<short>(up.empty() ? 0 : POLLOUT), 0});
    }
    if (view_requests.display_fd() >= 0) fds.push_back({view_requests.display_fd(), POLLIN, 0});
    // A window on its way is looked for often: until it is put in place it
    // shows on the screen by itself.
    const int redraw = view_requests.Redraw();
    int wait_ms = view_requests.waiting() ? 5 : 200;
    if (redraw >= 0) wait_ms = std::min(wait_ms, redraw + 1);
    if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) {
      why = "poll failed";
      EndBrowser(browser);
      break;
    }
    const bool listener_ready = open_listener >= 0 && (fds[0].revents & POLLIN);
    size_t at = open_listener >= 0 ? 1 : 0;
    for (size_t i = 0; i < strangers.size() && link < 0; ++at) {
      Stranger& s = strangers[i];
      bool drop = false;
      if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[kMaxToken + 2];
        const ssize_t got = read(s.fd, chunk, sizeof(chunk));
        if (got <= 0) {
          drop = !(got < 0 && errno == EAGAIN);
        } else {
          s.said.append(chunk, static_cast<size_t>(got));
          const size_t nl = s.said.find('\n');
          if (nl != std::string::npos) {
            if (SameToken(s.said.substr(0, nl), token)) {
              link = s.fd;
              up.bytes = s.said.substr(nl + 1);
              strangers.erase(strangers.begin() + static_cast<long>(i));
              // One link only: nobody else is heard from now on.
              close(open_listener);
              open_listener = -1;
              for (const Stranger& other : strangers) close(other.fd);
              strangers.clear();
              const int on = 1;
              setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
              break;
            }
            Say("refused a peer with a wrong token");
            drop = true;
          } else if (s.said.size() > kMaxToken) {
            drop = true;
          }
        }
      }
      if (drop) {
        close(s.fd);
        strangers.erase(strangers.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    if (listener_ready && open_listener >= 0) {
      const int peer = accept4(open_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (peer >= 0) {
        if (static_cast<int>(strangers.size()) >= kMaxStrangers) {
          close(peer);  // the oldest are heard out first
        } else {
          strangers.push_back({peer, Clock::now() + kStrangerTime, std::string()});
        }
      }
    }
    if (link >= 0 && relay_at + 3 <= fds.size()) {
      const pollfd& l = fds[relay_at];
      const pollfd& f = fds[relay_at + 1];
      const pollfd& t = fds[relay_at + 2];
      if (!ReadSome(l.revents, link, &got)) {
        why = "the engine's link closed";
        EndBrowser(browser);
        break;
      }
      engine_stream.Feed(got, &up, &requests);
      if (!WriteSome(t.revents, to, &up)) {
        why = "the browser closed its pipe";
        EndBrowser(browser);
        break;
      }
      if (!ReadSome(f.revents, from, &got)) {
        why = "the browser closed its pipe";
        EndBrowser(browser);
        break;
      }
      if (!got.empty()) {
        down.bytes += got;
        down_whole = got.back() == '\0';
      }
      for (const std::string& request : requests) view_requests.Handle(request, &answers);
      requests.clear();
      view_requests.Poll(&answers);
      view_requests.OnDisplayEvents();
      if (down_whole) {
        for (const std::string& answer : answers) down.bytes.append(answer).push_back('\0');
        answers.clear();
      }
      if (!WriteSome(l.revents | (down.empty() ? 0 : POLLOUT), link, &down)) {
        why = "the engine's link closed";
        EndBrowser(browser);
        break;
      }
    }
  }
  Say("%s", why);
  if (link >= 0) close(link);
  for (const Stranger& s : strangers) close(s.fd);
  if (open_listener >= 0) close(open_listener);
  unlink(port_file.c_str());
  RemoveTree(remove_dir);
  return 0;
}
