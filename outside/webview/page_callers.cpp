#include "outside/webview/page_callers.h"

#include <winsock2.h>
#include <windows.h>
#include <ntsecapi.h>

#include <cctype>
#include <cstring>

#include "outside/webview/chromium_browser.h"
#include "outside/webview/devtools_wire.h"

namespace webview_engine {
namespace {

thread_local const PageCaller* t_caller = nullptr;

// The bytes of the caller token.
constexpr size_t kTokenBytes = 16;

// Header names compare without regard to case.
bool SameHeaderName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value of header |name|, or "" without one.
std::string HeaderValue(const Json::Value& headers, const char* name) {
  if (!headers.isObject()) return std::string();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (SameHeaderName(it.name(), name)) return it->isString() ? it->asString() : std::string();
  }
  return std::string();
}

// "scheme://host[:port]" of an address as the browser reports it (already
// canonical: lower case, no default port), without user information: what
// the browser puts in the Origin header of a document's requests.
std::string OriginOf(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::string();
  const size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return std::string();
  return url.substr(0, start) + authority;
}

}  // namespace

FrameTable::FrameTable() {
  unsigned char bytes[kTokenBytes] = {};
  if (!::RtlGenRandom(bytes, sizeof(bytes))) return;  // no token: no call is the top frame's
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    token_ += kHex[b >> 4];
    token_ += kHex[b & 15];
  }
}

void FrameTable::OnEvent(const std::string& method, const Json::Value& params) {
  if (method == "Page.frameNavigated") {
    const Json::Value& frame = params["frame"];
    const std::string id = frame["id"].asString();
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame["parentId"].isNull()) main_frame_ = id;
    if (urls_.size() >= kMaxFrames && urls_.count(id) == 0) {
      // Drop some frame that is not the top one; its calls become unknown.
      for (auto it = urls_.begin(); it != urls_.end(); ++it) {
        if (it->first == main_frame_) continue;
        urls_.erase(it);
        break;
      }
    }
    urls_[id] = frame["url"].asString();
  } else if (method == "Page.navigatedWithinDocument") {
    const std::string id = params["frameId"].asString();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = urls_.find(id);
    if (it != urls_.end()) it->second = params["url"].asString();
  } else if (method == "Page.frameDetached") {
    const std::string id = params["frameId"].asString();
    std::lock_guard<std::mutex> lock(mutex_);
    if (id != main_frame_) urls_.erase(id);
  }
}

PageCaller FrameTable::CallerOf(const Json::Value& request_paused) const {
  PageCaller caller;
  const std::string frame = request_paused["frameId"].asString();
  if (frame.empty()) return caller;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = urls_.find(frame);
  if (it == urls_.end()) return caller;
  caller.url = it->second;
  // The frame's record can trail its document: the browser may hand over a
  // new document's request before the event that it committed. The Origin
  // the browser set on the request says which document sent it; one that is
  // not the recorded document's means the record is stale.
  const Json::Value& headers = request_paused["request"]["headers"];
  const std::string origin = HeaderValue(headers, "Origin");
  caller.top = frame == main_frame_ && !token_.empty() && HeaderValue(headers, devtools::kCallerHeader) == token_ &&
               !origin.empty() && origin == OriginOf(caller.url);
  return caller;
}

CallerScope::CallerScope(const PageCaller& caller) : previous_(t_caller) { t_caller = &caller; }

CallerScope::~CallerScope() { t_caller = previous_; }

int CallerAttribute(const wchar_t* name, void* buffer, int* size) {
  if (!name) return kNotCallerAttribute;
  const bool url = std::wcscmp(name, L"caller_url") == 0;
  const bool frame = std::wcscmp(name, L"caller_frame") == 0;
  if (!url && !frame) return kNotCallerAttribute;
  if (!t_caller || !buffer || !size || *size < 0) return -1;
  if (frame) {
    if (*size < 4) {
      *size = 4;
      return -1;
    }
    const LONG top = t_caller->top ? 1 : 0;
    std::memcpy(buffer, &top, 4);
    *size = 4;
    return 4;
  }
  const std::wstring text = Utf8ToWide(t_caller->url);
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (bytes > static_cast<size_t>(*size)) {
    *size = static_cast<int>(bytes);
    return -1;
  }
  std::memcpy(buffer, text.c_str(), bytes);
  *size = static_cast<int>(bytes);
  return static_cast<int>(bytes);
}

}  // namespace webview_engine
