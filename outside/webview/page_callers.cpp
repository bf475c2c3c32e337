#include "outside/webview/page_callers.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "outside/webview/chromium_browser.h"

namespace webview_engine {
namespace {

thread_local const PageCaller* t_caller = nullptr;

}  // namespace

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
  caller.top = frame == main_frame_;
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
