// The native half of the frame bench (bench/frame_bench.sh): reads what
// reaches the X screen, as a player would see it. It finds the frame-count
// block a test page of bench/frame_bench.cpp paints at its top left, samples
// it every 2 ms (a busy loop would steal one of the machine's two cores from
// what it measures) and counts
//   - the page's own frames (the count it paints) and the distinct counts
//     that reached the screen, over a quiet window of a few seconds;
//   - key -> screen and click -> screen: an XTest press (after XFlush) until
//     the block's marker shows the page's next press count, which it paints
//     on keydown and mousedown;
//   - the CPU time (utime + stime) spent over the quiet window by the
//     browser's processes, by Wine's (the host, its server and services) and
//     by the X server, per delivered frame. Ours are those started with the
//     private display in their environment and their descendants, so other
//     users' browsers on the same machine never count.
//
// Usage:
//   frame_sampler measure OUT_FILE LABEL WIDTH HEIGHT PAGE XSERVER_PID SECONDS PRESSES WINE
//     appends one tab-separated line of figures to OUT_FILE (DISPLAY names
//     the screen; WIDTH x HEIGHT is the page's view, for the click point;
//     WINE is 1 when Wine's processes are part of what is measured, 0 when
//     they only serve the page)
//   frame_sampler report OUT_FILE
//     prints one table per size and page from those lines
// FRAME_SAMPLER_VERBOSE=1 lists the processes counted and their CPU time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCells = 5;          // magenta, high, low, check, marker
constexpr int kCountModulo = 4096;  // the page's count is 12 bits
constexpr auto kSampleEvery = std::chrono::milliseconds(2);
// Generous: a loaded machine and a screencast can take long over a frame.
constexpr auto kPressTimeout = std::chrono::seconds(3);
constexpr auto kFindTimeout = std::chrono::seconds(90);
constexpr auto kPressBudget = std::chrono::seconds(40);  // for each kind of press
constexpr auto kSettled = std::chrono::seconds(1);
constexpr auto kSettleTimeout = std::chrono::seconds(10);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Rgb {
  int r = 0, g = 0, b = 0;
};

bool IsMagenta(Rgb c) { return c.r > 200 && c.g < 60 && c.b > 200; }

// One of the page's four channel levels (0, 85, 170, 255), or -1 when the
// value lies between them (a blend or a stale edge).
int Level(int v) {
  const int level = std::clamp((v + 42) / 85, 0, 3);
  return std::abs(v - level * 85) <= 36 ? level : -1;
}

// The 6 bits of one code cell, or -1.
int Code(Rgb c) {
  const int r = Level(c.r), g = Level(c.g), b = Level(c.b);
  if (r < 0 || g < 0 || b < 0) return -1;
  return r << 4 | g << 2 | b;
}

struct Sample {
  int count = -1;   // the page's frame count, -1 when unreadable
  int marker = -1;  // the page's press count (mod 64), -1 when unreadable
};

int XErrorIgnored(Display*, XErrorEvent*) { return 0; }

class Screen {
 public:
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }

  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    // A block that moved off screen makes XGetImage fail; that is an
    // unreadable sample, not the end of the run.
    XSetErrorHandler(XErrorIgnored);
    root_ = DefaultRootWindow(display_);
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    height_ = DisplayHeight(display_, DefaultScreen(display_));
    // Our own display: a key held while a slow view catches up must not
    // repeat into more presses.
    XAutoRepeatOff(display_);
    int event, error, major, minor;
    return XTestQueryExtension(display_, &event, &error, &major, &minor);
  }

  // Looks for the magenta cell on the whole screen until found or timed out.
  bool FindBlock() {
    const auto deadline = Clock::now() + kFindTimeout;
    while (Clock::now() < deadline) {
      if (ScanForBlock() && Read().count >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  Sample Read() {
    Sample s;
    XImage* row = XGetImage(display_, root_, x_, y_ + cell_ / 2, cell_ * kCells, 1, AllPlanes, ZPixmap);
    if (!row) return s;
    Rgb c[kCells];
    for (int i = 0; i < kCells; ++i) c[i] = Pixel(row, cell_ * i + cell_ / 2, 0);
    XDestroyImage(row);
    const int hi = Code(c[1]), lo = Code(c[2]), check = Code(c[3]);
    if (IsMagenta(c[0]) && hi >= 0 && lo >= 0 && check == (hi ^ lo ^ 42)) {
      s.count = hi << 6 | lo;
      s.marker = Code(c[4]);
    }
    return s;
  }

  // Waits for the marker to show |want| (a press count); false on time-out.
  bool WaitMarker(int want, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Read().marker != want) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(kSampleEvery);
    }
    return true;
  }

  void Key(bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_a), down, CurrentTime);
    XFlush(display_);
  }

  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down, CurrentTime);
    XFlush(display_);
  }

  // The pointer over the middle of a |width| x |height| view whose top left
  // is the block's.
  void PointAtView(int width, int height) {
    const int x = std::clamp(x_ + width / 2, 0, width_ - 1), y = std::clamp(y_ + height / 2, 0, height_ - 1);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
  }

  int x() const { return x_; }
  int y() const { return y_; }
  int cell() const { return cell_; }

 private:
  static Rgb Pixel(XImage* image, int x, int y) {
    const unsigned long p = XGetPixel(image, x, y);
    auto channel = [p](unsigned long mask) {
      if (!mask) return 0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      const unsigned long v = (p & mask) >> shift, max = mask >> shift;
      return static_cast<int>(v * 255 / max);
    };
    return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  }

  bool ScanForBlock() {
    XImage* shot = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!shot) return false;
    auto magenta = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < width_ && y < height_ && IsMagenta(Pixel(shot, x, y));
    };
    bool found = false;
    // Every 8th pixel each way meets a cell of 12 px or more.
    for (int y = 0; y < height_ && !found; y += 8) {
      for (int x = 0; x < width_ && !found; x += 8) {
        if (!magenta(x, y)) continue;
        int left = x, top = y, right = x, bottom = y;
        while (magenta(left - 1, y)) --left;
        while (magenta(x, top - 1)) --top;
        while (magenta(right + 1, y)) ++right;
        while (magenta(x, bottom + 1)) ++bottom;
        const int w = right - left + 1, h = bottom - top + 1;
        if (w >= 12 && std::abs(w - h) <= 3 && left + w * kCells <= width_) {
          x_ = left;
          y_ = top;
          cell_ = w;
          found = true;
        }
      }
    }
    XDestroyImage(shot);
    return found;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0, height_ = 0;
  int x_ = 0, y_ = 0, cell_ = 0;
};

// CPU seconds of the processes that run on our display, by kind, and of the
// X server.
enum class Kind { kBrowser, kWine };

struct Counted {
  Kind kind;
  std::string path;
  double seconds;
};

struct Cpu {
  std::map<int, Counted> processes;
  double x = 0;
};

struct ProcessStat {
  int parent = 0;
  double seconds = 0;  // utime + stime
};

bool ReadStat(int pid, ProcessStat* out) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from
  // the last ')'. The parent is field 4, utime and stime are 14 and 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 4) out->parent = std::atoi(field.c_str());
    if (i >= 14) ticks += std::atof(field.c_str());
  }
  out->seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

bool HasVariable(int pid, const std::string& variable) {
  std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ");
  std::string entry;
  while (std::getline(environ_file, entry, '\0')) {
    if (entry == variable) return true;
  }
  return false;
}

// Ours are the processes started with our DISPLAY and all their
// descendants: Chromium starts its zygotes, renderers and GPU process
// without it.
Cpu ReadCpu(const std::string& display, int xserver) {
  Cpu cpu;
  std::map<int, ProcessStat> all;
  std::map<int, bool> rooted;
  DIR* proc = opendir("/proc");
  if (!proc) return cpu;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    ProcessStat stat;
    if (pid <= 0 || !ReadStat(pid, &stat)) continue;
    all[pid] = stat;
    if (pid != xserver && HasVariable(pid, "DISPLAY=" + display)) rooted[pid] = true;
  }
  closedir(proc);
  if (all.count(xserver)) cpu.x = all[xserver].seconds;
  for (const auto& [pid, stat] : all) {
    if (pid == getpid() || pid == xserver) continue;
    bool ours = false;
    // Bounded: a parent chain cannot be longer than the process count.
    int at = pid;
    for (size_t hops = 0; at > 1 && hops < all.size() && !ours; ++hops) {
      ours = rooted.count(at) > 0;
      const auto it = all.find(at);
      at = it == all.end() ? 0 : it->second.parent;
    }
    if (!ours) continue;
    char exe[512] = {};
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof(exe) - 1);
    if (n <= 0) continue;
    const std::string path(exe, static_cast<size_t>(n));
    if (path.find("chromium") != std::string::npos || path.find("nqwatchdog") != std::string::npos) {
      cpu.processes[pid] = {Kind::kBrowser, path, stat.seconds};
    } else if (path.find("wine") != std::string::npos) {
      cpu.processes[pid] = {Kind::kWine, path, stat.seconds};
    }
  }
  return cpu;
}

// What the processes of one kind spent between two readings; one that
// started in between counts whole, one that ended is lost.
double Spent(const Cpu& before, const Cpu& after, int pid) {
  const auto it = before.processes.find(pid);
  return after.processes.at(pid).seconds - (it == before.processes.end() ? 0 : it->second.seconds);
}

double Spent(const Cpu& before, const Cpu& after, Kind kind) {
  double total = 0;
  for (const auto& [pid, process] : after.processes) {
    if (process.kind == kind) total += Spent(before, after, pid);
  }
  return total;
}

struct Spread {
  double min = NAN, median = NAN, max = NAN;
  int timed = 0, asked = 0;
};

Spread Summarise(std::vector<double> samples, int asked) {
  Spread s;
  s.timed = static_cast<int>(samples.size());
  s.asked = asked;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.min = samples.front();
  s.median = samples[samples.size() / 2];
  s.max = samples.back();
  return s;
}

// |presses| taps of a key (or the mouse button), each after a random pause
// so they fall at every phase of the page's frames, and each timed to the
// first screen that shows its press count. The page handles presses in
// order, so a count also shows every earlier press still waiting (they were
// shown in the same frame). The next tap waits until the last one showed or
// for 3 s; a press that shows later still is timed when it does. A view that
// answers in seconds gets fewer presses than asked rather than holding the
// run for minutes.
Spread TimePresses(Screen& screen, bool key, int presses, std::mt19937& random) {
  struct Sent {
    int count;
    Clock::time_point at;
  };
  std::deque<Sent> waiting;
  std::vector<double> latencies;
  int shown = -1;
  const auto watch = [&](Clock::duration for_at_most, bool until_all_shown) {
    const auto deadline = Clock::now() + for_at_most;
    while (Clock::now() < deadline && !(until_all_shown && waiting.empty())) {
      const int marker = screen.Read().marker;
      const auto now = Clock::now();
      if (marker >= 0 && marker != shown) {
        shown = marker;
        const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Sent& s) { return s.count == marker; });
        if (it != waiting.end()) {
          for (auto done = waiting.begin(); done <= it; ++done) latencies.push_back(Ms(now - done->at));
          waiting.erase(waiting.begin(), it + 1);
        }
      }
      std::this_thread::sleep_for(kSampleEvery);
    }
  };
  // A press from before (the focus click, or the other kind's last) may
  // still be on its way: start from a count that held for a second.
  const auto settle_by = Clock::now() + kSettleTimeout;
  for (auto held_since = Clock::now(); Clock::now() < settle_by && Clock::now() - held_since < kSettled;) {
    const int marker = screen.Read().marker;
    if (marker != shown) {
      shown = marker;
      held_since = Clock::now();
    }
    std::this_thread::sleep_for(kSampleEvery);
  }
  if (shown < 0) return Summarise(latencies, presses);
  std::uniform_int_distribution<int> pause(60, 160);
  const auto give_up = Clock::now() + kPressBudget;
  int last = shown;
  for (int i = 0; i < presses && Clock::now() < give_up; ++i) {
    watch(std::chrono::milliseconds(pause(random)), false);
    last = (last + 1) % 64;
    waiting.push_back({last, Clock::now()});
    key ? screen.Key(true) : screen.Button(true);
    key ? screen.Key(false) : screen.Button(false);
    watch(kPressTimeout, true);
  }
  watch(kPressTimeout, true);
  return Summarise(latencies, presses);
}

std::string Figure(double v, const char* format = "%.1f") {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), format, v);
  return text;
}

int Measure(int argc, char** argv) {
  if (argc < 11) return 2;
  const std::string out = argv[2], label = argv[3], page = argv[6];
  const int width = std::atoi(argv[4]), height = std::atoi(argv[5]), xserver = std::atoi(argv[7]);
  // A few seconds give steady rates; more only lengthen the run.
  const double seconds = std::clamp(std::atof(argv[8]), 1.0, 30.0);
  const int presses = std::clamp(std::atoi(argv[9]), 1, 200);
  const bool count_wine = std::strcmp(argv[10], "1") == 0;
  const char* display = std::getenv("DISPLAY");
  Screen screen;
  if (!display || !screen.Open()) {
    std::fprintf(stderr, "frame_sampler: no X display with XTest\n");
    return 1;
  }
  if (!screen.FindBlock()) {
    std::fprintf(stderr, "frame_sampler: %s: the page's frame block never showed on screen\n", label.c_str());
    return 1;
  }

  // A moment for the page to settle after its first frames; then the quiet
  // window: no input, the page animates, the screen is sampled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Cpu cpu_before = ReadCpu(display, xserver);
  const auto start = Clock::now();
  int previous = -1, delivered = 0, unreadable = 0;
  // The rates run from the first new frame seen to the last: both are seen
  // within one sample of reaching the screen, where the counts at the
  // window's edges may be stale by a whole slow frame.
  long page_frames = 0;
  Clock::time_point first_new, last_new;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const Sample s = screen.Read();
    const auto now = Clock::now();
    if (s.count < 0) {
      ++unreadable;
    } else if (previous < 0) {
      previous = s.count;
    } else if (s.count != previous) {
      const int step = (s.count - previous + kCountModulo) % kCountModulo;
      // A step back (an older frame shown after a newer one) is no new frame.
      if (step < kCountModulo / 2) {
        if (delivered++ == 0) {
          first_new = now;
        } else {
          page_frames += step;
        }
        last_new = now;
        previous = s.count;
      }
    }
    std::this_thread::sleep_for(kSampleEvery);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const Cpu cpu_after = ReadCpu(display, xserver);

  if (std::getenv("FRAME_SAMPLER_VERBOSE")) {
    for (const auto& [pid, process] : cpu_after.processes) {
      std::printf("  %6d %8.3f s  %s\n", pid, Spent(cpu_before, cpu_after, pid), process.path.c_str());
    }
  }

  std::mt19937 random(12345);
  // The first click gives the view the keyboard focus; it is not timed.
  screen.PointAtView(width, height);
  const int before_click = screen.Read().marker;
  screen.Button(true);
  screen.Button(false);
  if (before_click >= 0) screen.WaitMarker((before_click + 1) % 64, kPressTimeout * 2);
  const Spread clicks = TimePresses(screen, false, presses, random);
  const Spread keys = TimePresses(screen, true, presses, random);

  const double per_frame = delivered > 0 ? 1000.0 / delivered : NAN;
  const double browser = Spent(cpu_before, cpu_after, Kind::kBrowser) * per_frame;
  const double wine = !count_wine ? NAN : Spent(cpu_before, cpu_after, Kind::kWine) * per_frame;
  const double x = (cpu_after.x - cpu_before.x) * per_frame;
  const double between = std::chrono::duration<double>(last_new - first_new).count();
  // Both rates over the same span, so the shown one never passes the page's.
  const bool spanned = delivered >= 2 && between > 0;
  const double page_rate = spanned ? page_frames / between : NAN;
  const double shown_rate = spanned ? (delivered - 1) / between : delivered / elapsed;
  std::ofstream file(out, std::ios::app);
  file << width << 'x' << height << '\t' << page << '\t' << label << '\t' << Figure(page_rate) << '\t'
       << Figure(shown_rate);
  for (const Spread* s : {&keys, &clicks}) {
    file << '\t' << Figure(s->min, "%.0f") << '\t' << Figure(s->median, "%.0f") << '\t' << Figure(s->max, "%.0f")
         << '\t' << s->timed << '/' << s->asked;
  }
  file << '\t' << Figure(browser, "%.2f") << '\t' << Figure(wine, "%.2f") << '\t' << Figure(x, "%.2f") << '\n';
  std::printf("%s %dx%d %s: block at %d,%d (cell %d px), %d frames delivered in %.1f s, %d unreadable samples\n",
              label.c_str(), width, height, page.c_str(), screen.x(), screen.y(), screen.cell(), delivered, elapsed,
              unreadable);
  return 0;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

double Number(const std::string& text) { return text == "-" ? NAN : std::atof(text.c_str()); }

int Report(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() != 16) continue;
    const std::string key = f[0] + ", " + f[1] + " page";
    if (!tables.count(key)) order.push_back(key);
    tables[key].push_back(f);
  }
  std::printf(
      "page fps: the page's own animation frames; shown fps: distinct frames that reached the X screen;\n"
      "key/click->screen: XTest press to the page's count of presses on screen; (n/asked) when fewer\n"
      "  presses were sent in 40 s or showed at all;\n"
      "CPU: utime + stime over the quiet window per shown frame (wine: host, wineserver and services).\n");
  for (const std::string& key : order) {
    std::printf("\n%s\n", key.c_str());
    std::printf("%-16s %9s %9s %6s  %-22s %-22s %s\n", "", "page fps", "shown fps", "ratio", "key->screen ms",
                "click->screen ms", "CPU ms/frame");
    std::printf("%-16s %9s %9s %6s  %-22s %-22s %s\n", "", "", "", "", "min/med/max (n/asked)", "min/med/max (n/asked)",
                "browser + wine + X = total");
    for (const std::vector<std::string>& f : tables[key]) {
      const double page = Number(f[3]), shown = Number(f[4]);
      const std::string ratio = page > 0 ? Figure(shown / page, "%.2f") : "-";
      std::string spreads[2];
      for (int i = 0; i < 2; ++i) {
        const int at = 5 + i * 4;
        const std::string& counts = f[at + 3];
        const size_t slash = counts.find('/');
        const bool all = slash != std::string::npos && counts.substr(0, slash) == counts.substr(slash + 1);
        spreads[i] = f[at] + "/" + f[at + 1] + "/" + f[at + 2] + (all ? "" : " (" + counts + ")");
      }
      double total = 0;
      for (int i = 13; i < 16; ++i) total += std::isnan(Number(f[i])) ? 0 : Number(f[i]);
      std::printf("%-16s %9s %9s %6s  %-22s %-22s %s + %s + %s = %s\n", f[2].c_str(), f[3].c_str(), f[4].c_str(),
                  ratio.c_str(), spreads[0].c_str(), spreads[1].c_str(), f[13].c_str(), f[14].c_str(), f[15].c_str(),
                  std::isnan(Number(f[13])) ? "-" : Figure(total, "%.2f").c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "report") == 0) return Report(argv[2]);
  if (argc >= 11 && std::strcmp(argv[1], "measure") == 0) return Measure(argc, argv);
  std::fprintf(stderr,
               "usage: frame_sampler measure OUT LABEL WIDTH HEIGHT PAGE XSERVER_PID SECONDS PRESSES WINE(0|1)\n"
               "       frame_sampler report OUT\n");
  return 2;
}
