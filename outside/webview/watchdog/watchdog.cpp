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

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

pid_t StartBrowser(char** argv, int to_browser, int from_browser, int log_fd, bool as_root) {
  std::vector<char*> args;
  args.push_back(argv[0]);
  // The sandbox cannot run as root: only then is it switched off, and the
  // warning bar that comes with that hidden.
  static char no_sandbox[] = "--no-sandbox", test_type[] = "--test-type", pipe_flag[] = "--remote-debugging-pipe";
  if (as_root) {
    args.push_back(no_sandbox);
    args.push_back(test_type);
  }
  args.push_back(pipe_flag);
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: its own process group (ended as a whole), killed with us if
  // we die first, the protocol on fds 3 and 4.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // Everything is moved above the fds it goes to before any of them is set.
  const int in = fcntl(to_browser, F_DUPFD, 10), out = fcntl(from_browser, F_DUPFD, 10);
  const int log = fcntl(log_fd, F_DUPFD, 10), null = open("/dev/null", O_RDONLY);
  const int low_null = fcntl(null, F_DUPFD, 10);
  dup2(in, 3);
  dup2(out, 4);
  dup2(low_null, 0);
  dup2(log, 1);
  dup2(log, 2);
  for (int fd = 5; fd < 1024; ++fd) close(fd);
  execv(args[0], args.data());
  _exit(127);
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

// Moves bytes from |from| into |relay| (while it has room) and from |relay|
// to |to|. False when either side is finished.
bool Pump(short from_events, int from, short to_events, int to, Relay* relay) {
  if (from_events & (POLLIN | POLLHUP | POLLERR)) {
    char chunk[65536];
    const ssize_t got = read(from, chunk, sizeof(chunk));
    if (got == 0) return false;
    if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (got > 0) relay->bytes.append(chunk, static_cast<size_t>(got));
  }
  if ((to_events & (POLLOUT | POLLERR | POLLHUP)) && !relay->empty()) {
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
  }
  return true;
}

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
  const pid_t browser = StartBrowser(argv + 5, to_browser[0], from_browser[1], log_fd >= 0 ? log_fd : null,
                                     geteuid() == 0);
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
    if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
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
      if (!Pump(l.revents, link, t.revents, to, &up)) {
        why = "the engine's link closed";
        EndBrowser(browser);
        break;
      }
      if (!Pump(f.revents, from, l.revents, link, &down)) {
        why = "the browser closed its pipe";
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
