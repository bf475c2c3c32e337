// The wire between the engine and Chromium's DevTools endpoint: the WebSocket
// upgrade, frames, protocol messages, and the small texts the engine builds
// for pages. Free of Windows calls so it is tested and fuzzed natively.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devtools {

std::string Base64Encode(std::string_view bytes);
// False on a character outside the alphabet or a bad length.
bool Base64Decode(std::string_view text, std::string* bytes);
// The 20-byte SHA-1 digest (used only for the WebSocket accept key).
std::string Sha1(std::string_view bytes);

// "DevToolsActivePort": the port on the first line, the browser endpoint's
// path on the second.
bool ParseActivePort(std::string_view text, int* port, std::string* path);

// The HTTP upgrade to a WebSocket at |path| on 127.0.0.1:|port|.
std::string BuildUpgradeRequest(int port, std::string_view path, std::string_view key);
std::string AcceptKeyFor(std::string_view key);
// Length of the response head including its blank line, or 0 while incomplete.
size_t HeadLength(std::string_view data);
// Checks a complete response head: status 101 and the right accept key.
bool CheckUpgradeResponse(std::string_view head, std::string_view key, std::string* error);

enum class Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// A client frame (always masked with |mask|), final, with the payload.
std::string EncodeFrame(Opcode opcode, std::string_view payload, const uint8_t mask[4]);

// Reads server frames from a byte stream and reassembles messages.
class FrameReader {
 public:
  enum class Result { kNeedMore, kMessage, kPing, kClose, kError };

  explicit FrameReader(size_t max_message = 64u << 20) : max_message_(max_message) {}

  void Feed(const char* data, size_t size) { buffer_.append(data, size); }
  // The next complete message, control frame or error. kMessage gives a whole
  // text or binary message, kPing its payload (answer with a pong); after
  // kClose or kError the stream is finished and |error| says why.
  Result Next(std::string* payload);
  const std::string& error() const { return error_; }

 private:
  Result Fail(const char* why);

  size_t max_message_;
  std::string buffer_;
  size_t consumed_ = 0;
  std::string partial_;
  bool in_message_ = false;
  bool failed_ = false;
  std::string error_;
};

// Splits the browser pipe's stream into its NUL-terminated messages. A
// message longer than |max_message| is never held whole: it is dropped as it
// streams by, and only its first and last bytes are kept, so that what it was
// can still be told (and, for a paused request, answered).
class PipeReader {
 public:
  enum class Result { kNeedMore, kMessage, kOversized };
  static constexpr size_t kKeep = 4096;

  explicit PipeReader(size_t max_message = 16u << 20) : max_message_(max_message) {}

  void Feed(const char* data, size_t size) { input_.append(data, size); }
  // kMessage: |payload| is the message. kOversized: |payload| is its first
  // bytes, tail() its last, dropped_size() its length.
  Result Next(std::string* payload);
  const std::string& tail() const { return tail_; }
  size_t dropped_size() const { return dropped_size_; }
  // The bytes of the message being received so far.
  size_t partial_size() const { return skipping_ ? skipped_ : current_.size(); }

 private:
  size_t max_message_;
  std::string input_;
  size_t pos_ = 0;
  std::string current_;
  bool skipping_ = false;
  std::string head_, tail_;
  size_t skipped_ = 0, dropped_size_ = 0;
};

// One protocol message from Chromium: a response (id > 0) or an event.
struct Message {
  int64_t id = 0;
  std::string method;      // events only
  std::string session_id;  // empty for the browser's own session
  Json::Value params;      // events
  Json::Value result;      // responses without error
  bool failed = false;     // a response carrying an error
  std::string error;       // its message
  // Rebuilt from the ends of a message too large to read: the method,
  // session and the params' "requestId" only.
  bool oversized = false;
};

// Refuses anything that is not one JSON object of either shape.
bool ParseMessage(std::string_view text, Message* message, std::string* error);
// What the first and last bytes of a dropped message still tell: false when
// they name no method.
bool RecoverOversized(std::string_view head, std::string_view tail, Message* message);
std::string BuildCommand(int64_t id, std::string_view method, const Json::Value& params,
                         std::string_view session_id);

// A compact JSON text of |value| (for scripts and request bodies).
std::string ToJson(const Json::Value& value);

// "a=1; b=2" into its name/value pairs; pairs without a name are dropped.
std::vector<std::pair<std::string, std::string>> SplitCookieText(std::string_view text);

// What the engine takes from its start arguments.
struct StartArguments {
  std::string user_agent;
  std::string cache_path;
  std::string log_file;
  bool allow_file_access = false;
};
StartArguments ParseStartArguments(std::string_view text);

// The path the page functions' synchronous requests go to; the engine
// intercepts it, so it never reaches the page's server.
inline constexpr char kCallPath[] = "/__nqwebview_call__";
// The largest page call body answered; a larger one is refused unread.
inline constexpr size_t kMaxCallBody = 1u << 20;
// Defines the page function |name| in top-level documents: it posts its
// arguments as strings to kCallPath and returns the answer, or undefined when
// there is none. With |caller_token| every call carries it in the header
// kCallerHeader, sent through the request methods as they were before any
// page script ran (a worker, or a script that replaces them, never sees it).
inline constexpr char kCallerHeader[] = "X-Nq-Caller";
std::string FunctionScript(std::string_view name, std::string_view caller_token = {});
// Removes |name| again from the current document.
std::string RemoveFunctionScript(std::string_view name);
// A call of the global function |name| with string arguments; evaluates to
// the result as a string, and throws when the function is missing.
std::string CallExpression(std::string_view name, const std::vector<std::string>& args);

// The host of an absolute URL ("" when it has none).
std::string HostOf(std::string_view url);
// Our page for an address that could not be loaded: it names |host|, offers
// a retry button and retries by itself after |retry_seconds|.
std::string ErrorPage(std::string_view host, int retry_seconds);
// The wait before retry |attempt| (0, 1, ...): growing, at most 30 s.
int RetryDelaySeconds(int attempt);

// The body of a page function call: {"n": name, "a": [strings]}.
bool ParseCallBody(std::string_view body, std::string* name, std::vector<std::string>* args);

// A key for Input.dispatchKeyEvent from a Windows virtual-key code.
struct KeyInfo {
  std::string key;   // DOM key value, e.g. "Enter", "a", "ArrowLeft"
  std::string code;  // DOM code, e.g. "Enter", "KeyA"
  std::string text;  // what a keydown types (for Enter, Tab), else empty
};
KeyInfo KeyForVirtualKey(unsigned vk, bool shift);
// DevTools modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int Modifiers(bool alt, bool ctrl, bool shift);

// UTF-16 code units (as WM_CHAR delivers them, surrogate halves one by one)
// into UTF-8. A lone high surrogate waits in |pending| for its partner.
std::string Utf16UnitToUtf8(uint16_t unit, uint16_t* pending);

}  // namespace devtools
