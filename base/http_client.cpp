/*
 * Binds a networking library at run time and downloads files through the engine it provides.
 * InitNet has to succeed before a download can start, and UninitNet gives the engine back and
 * unloads the library. Each transfer is a task owned by a Response, which receives the task's
 * events and passes them to the stored handlers. HttpDownloadFile wraps this in a blocking call:
 * handlers record the outcome and signal an event while the caller waits.
 */
#include "base/http_client.h"

#include <shlwapi.h>

#include <atomic>
#include <memory>

#include "base/lock.h"
#include "base/logging.h"
#include "base/scoped_handle.h"
#include "telemetry/product_info.h"
#include "utils/utils.h"

namespace net {
namespace {

// The library binding: one per process, never destroyed. Its fields are
// written only by InitNet and UninitNet on the installer's thread.
struct NetBridgeBinding {
  base::ScopedModule module;
  HttpInitFunc http_init = nullptr;
  HttpUninitFunc http_uninit = nullptr;
  // Resolved with the others and kept; the client itself has no use for them.
  ZlibUncompressFunc zlib_uncompress = nullptr;
  ZlibCompressFunc zlib_compress = nullptr;
  ZlibCompressBoundFunc zlib_compress_bound = nullptr;
  // Made by http_init and handed back through http_uninit; while it is null,
  // CHttpDownloadFile::Start returns 0.
  IHttpEngine* engine = nullptr;
};

_BaseModule::CCriticalSection g_binding_lock;
NetBridgeBinding* g_binding = nullptr;

// The lock covers only the creation, so that two first callers get the same binding; the fields
// are used outside it.
NetBridgeBinding* Binding() {
  _BaseModule::CAutoLocker guard(g_binding_lock);
  if (!g_binding) g_binding = new NetBridgeBinding();
  return g_binding;
}

template <class T>
T Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<T>(::GetProcAddress(module, name));
}

}  // namespace

bool InitNet(const std::wstring& path) {
  std::wstring full = path;
  if (::PathIsRelativeW(path.c_str())) full = utils::GetModuleDir(nullptr) + L"\\" + path;
  NetBridgeBinding* binding = Binding();
  // A library that is already loaded is kept, whatever path this call names; the call then only
  // reports whether the binding is complete.
  if (!binding->module.IsValid()) {
    binding->module.Reset(LoadVerifiedLibrary(full));
    if (!binding->module.IsValid() && ::GetLastError() == static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED)) {
      LOG(Error) << "net::InitNet, publisher check failed: " << full
                 << " reason=" << PublisherCheckFailureText();
      return false;
    }
    if (!binding->module.IsValid()) {
      LOG(Error) << "net::InitNet, load failed: " << full << " error=" << ::GetLastError();
      return false;
    }
    HMODULE module = binding->module.Get();
    binding->http_init = Resolve<HttpInitFunc>(module, "HttpInit");
    binding->http_uninit = Resolve<HttpUninitFunc>(module, "HttpUninit");
    binding->zlib_uncompress = Resolve<ZlibUncompressFunc>(module, "zlib_uncompress");
    binding->zlib_compress = Resolve<ZlibCompressFunc>(module, "zlib_compress");
    binding->zlib_compress_bound = Resolve<ZlibCompressBoundFunc>(module, "zlib_compressBound");
    if (binding->http_init) binding->engine = binding->http_init();
  }
  return binding->http_uninit && binding->http_init && binding->engine;
}

void UninitNet() {
  NetBridgeBinding* binding = Binding();
  // The engine goes back while the library is still loaded, because http_uninit is code inside it.
  if (binding->http_uninit) binding->http_uninit(binding->engine);
  // Nothing of the unloaded library may be reached afterwards: the engine
  // pointer goes with the entry points.
  binding->engine = nullptr;
  if (binding->module.IsValid()) {
    binding->http_init = nullptr;
    binding->http_uninit = nullptr;
    binding->zlib_uncompress = nullptr;
    binding->zlib_compress = nullptr;
    binding->zlib_compress_bound = nullptr;
    binding->module.Close();
  }
}

// ---- Response ----

Response::~Response() {
  // The callback is cleared before the handlers are dropped, and the task is released last, since
  // Detach still needs it.
  IHttpTask* task = task_;
  Detach();
  on_success_ = nullptr;
  on_failure_ = nullptr;
  on_finish_ = nullptr;
  body_.clear();
  task_ = nullptr;
  if (task) task->Release();
}

void Response::Detach() {
  if (task_) task_->SetCallback(nullptr);
}

// Takes over the caller's reference to the task. The previous task loses its callback before its
// release, so it no longer points at this object if someone else keeps it alive.
void Response::SetTask(IHttpTask* task) {
  IHttpTask* previous = task_;
  if (previous) previous->SetCallback(nullptr);
  task_ = task;
  if (previous) previous->Release();
}

void Response::OnTaskEvent(IHttpTask* task, HttpTaskEvent* event) {
  // Events of a task that SetTask has since replaced are ignored.
  if (!event || task != task_) return;
  if (event->kind < kHttpEventProgress || event->kind > kHttpEventFailure) return;
  OnEvent(event);
}

// The result code and body are stored first so that the handlers can read them. The finish handler
// runs after the success or failure handler, and HttpDownloadFile relies on that order: its flag
// is set before the waiting thread is woken.
void Response::OnEvent(HttpTaskEvent* event) {
  if (event->kind == kHttpEventProgress) return;
  result_code_ = event->result_code;
  bool success = event->kind == kHttpEventSuccess;
  if (success && event->body) {
    body_.assign(reinterpret_cast<const char*>(event->body), event->body_length);
  }
  const ResultHandler& handler = success ? on_success_ : on_failure_;
  if (handler) handler(this);
  if (on_finish_) on_finish_();
}

// ---- CHttpDownloadFile ----

CHttpDownloadFile::~CHttpDownloadFile() {
  // Our own members go before ~Response runs: no event may reach them then.
  Detach();
}

// Returns 0 when there is no engine or no task; otherwise the result of the task's own start. The
// handlers are stored before the task starts, because events may arrive on the library's thread
// from then on.
int CHttpDownloadFile::Start(const std::wstring& url, const std::wstring& path,
                             ProgressHandler on_progress, ResultHandler on_success,
                             ResultHandler on_failure, FinishHandler on_finish) {
  IHttpEngine* engine = Binding()->engine;
  if (!engine) return 0;
  IHttpTask* task = engine->CreateTask();
  if (!task) return 0;
  task->SetOption("ungzip", 0);
  task->SetOption("gzip", 0);
  SetTask(task);
  task->SetCallback(this);
  task->SetSavePath(path.c_str());
  on_progress_ = std::move(on_progress);
  on_success_ = std::move(on_success);
  on_failure_ = std::move(on_failure);
  on_finish_ = std::move(on_finish);
  return task->Start(0, url.c_str());
}

// A success reports its figures to the progress handler once more before the success handler runs;
// a failure does not. The message text is kept first, so the outcome handlers can already see it.
void CHttpDownloadFile::OnEvent(HttpTaskEvent* event) {
  auto progress = [this, event] {
    if (on_progress_) {
      on_progress_(event->percent, event->bytes_received, event->bytes_total,
                   event->bytes_per_second);
    }
  };
  if (event->kind == kHttpEventProgress) {
    progress();
    return;
  }
  if (event->text) message_ = event->text;
  if (event->kind == kHttpEventSuccess) progress();
  Response::OnEvent(event);
}

// ---- HttpDownloadFile ----

bool HttpDownloadFile(const std::wstring& url, const std::wstring& path, DWORD timeout_ms,
                      HANDLE extra_wait) {
  base::ScopedKernelHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done.IsValid()) return false;
  // Written on the library's thread, read here after the download object is
  // gone (and with it every way for a handler to run).
  std::atomic<bool> succeeded{false};
  HANDLE done_event = done.Get();
  auto download = std::make_unique<CHttpDownloadFile>();
  int started = download->Start(
      url, path, [](uint32_t, uint32_t, uint32_t, uint32_t) {},
      [&succeeded](Response*) { succeeded = true; }, [](Response*) {},
      [done_event] { ::SetEvent(done_event); });
  if (!started) {
    LOG(Error) << "net::HttpDownloadFile, request not started: " << url;
  } else {
    // A null extra_wait must stay out of the count, as a null handle would make the whole wait
    // fail. If both handles are signalled, the lower index is returned, so a finished download
    // wins over a stop request.
    HANDLE handles[2] = {done_event, extra_wait};
    DWORD count = extra_wait ? 2 : 1;
    DWORD wait = ::WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    if (wait == WAIT_TIMEOUT) {
      LOG(Error) << "net::HttpDownloadFile, time-out: " << url;
    } else if (wait == WAIT_OBJECT_0 + 1) {
      LOG(Error) << "net::HttpDownloadFile, stopped: " << url;
    }
  }
  // The handlers refer to locals of this function, so the download has to go before they do. The
  // result is the flag and not the wait's outcome: a download that succeeds just after a time-out
  // still returns true.
  download.reset();
  return succeeded;
}

}  // namespace net
