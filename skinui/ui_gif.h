// The animated GIF control and its animator. The animator decodes with GDI+
// and, for a multi-frame image, renders frames on a thread of its own into
// an offscreen surface that painting only copies. It reaches its owner only
// through IGifHost, from that thread.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "base/scoped_handle.h"
#include "skinui/ui_control.h"

namespace Gdiplus {
class Image;
}

namespace SkinUI {

// What the animator asks of its owner; both may be called from the
// animation thread.
class IGifHost {
 public:
  virtual ~IGifHost() = default;
  virtual void RequestRepaint() = 0;
  // Queues a notification (only "lpcomplete") for the UI thread.
  virtual void QueueNotify(const wchar_t* type) = 0;
};

class CGifControl {
 public:
  // Used when an image has no delay table, and for delays of 0 or less.
  static constexpr DWORD kNoTableDelayMs = 1000;
  static constexpr DWORD kMinDelayMs = 100;
  // How long StopPlay waits for the animation thread.
  static constexpr DWORD kStopTimeoutMs = 60000;

  explicit CGifControl(IGifHost* host);
  ~CGifControl();
  CGifControl(const CGifControl&) = delete;
  CGifControl& operator=(const CGifControl&) = delete;

  // Reads |path| through the skin file lookup and decodes it; false leaves
  // nothing loaded.
  bool Load(const std::wstring& path);
  bool LoadFromMemory(const uint8_t* data, size_t size);
  bool IsLoaded() const { return image_ != nullptr; }
  const std::wstring& GetFileName() const { return file_name_; }

  void SetLoop(bool loop) { loop_ = loop; }
  void SetDisappear(bool disappear) { disappear_ = disappear; }

  // Starts the animation thread (several frames) or draws the single frame
  // once over white and reports a pass. False when nothing is loaded.
  bool Play();
  // Stops and joins the thread, then forgets the image.
  void StopPlay();
  bool IsPlaying() const {
    return thread_.IsValid() && ::WaitForSingleObject(thread_.Get(), 0) == WAIT_TIMEOUT;
  }

  UINT GetFrameCount() const { return frame_count_; }
  // The delay of frame |index| as the animation uses it.
  DWORD GetFrameDelay(UINT index);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // Blends the current surface into |dest|.
  void Paint(HDC hdc, const RECT& dest);
  // A copy of the surface pixel at (x, y) (premultiplied BGRA), for checks.
  uint32_t SurfacePixel(int x, int y);

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Animate();
  void DrawFrame(uint32_t clear_argb);
  void Clear(uint32_t argb);
  void Unload();

  IGifHost* host_;
  std::wstring file_name_;
  std::atomic<bool> loop_{true};
  std::atomic<bool> disappear_{true};
  std::atomic<bool> stop_{false};

  _BaseModule::CCriticalSection image_lock_;    // the decoded image and its active frame
  _BaseModule::CCriticalSection table_lock_;    // the delay table
  _BaseModule::CCriticalSection surface_lock_;  // the offscreen surface
  Gdiplus::Image* image_ = nullptr;
  base::ComPtr<IStream> stream_;  // owns the copy of the file the image reads
  std::vector<DWORD> delays_;  // in ms, one per frame; empty without a table
  UINT frame_count_ = 0;
  int width_ = 0;
  int height_ = 0;
  base::ScopedGdiObject surface_;
  uint32_t* surface_bits_ = nullptr;

  base::ScopedKernelHandle stop_event_;
  base::ScopedKernelHandle thread_;
};

class CGifUI : public CControlUI, private IGifHost {
 public:
  CGifUI();
  ~CGifUI() override;

  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;

  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void DoInit() override;
  void SetPos(const RECT& rect) override;
  void DoPaint(HDC hdc, const RECT& dirty) override;

  // Stops any playback, loads |path| unless it is already loaded, plays.
  bool PlayFile(const std::wstring& path);
  void StopPlay();
  bool IsPlaying() const { return gif_ && gif_->IsPlaying(); }
  const std::wstring& GetFileName() const { return file_name_; }
  CGifControl* GetAnimator() const { return gif_.get(); }

 private:
  void RequestRepaint() override;
  void QueueNotify(const wchar_t* type) override;

  std::wstring file_name_;
  // The rectangle the animation thread invalidates, copied under a lock.
  _BaseModule::CCriticalSection rect_lock_;
  RECT animated_rect_ = {0, 0, 0, 0};
  bool autoplay_ = false;
  bool loop_ = true;
  bool disappear_ = true;
  std::unique_ptr<CGifControl> gif_;
};

}  // namespace SkinUI
