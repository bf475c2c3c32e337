/*
 * Decodes an image with GDI+ and plays its frames into an offscreen surface that painting blends
 * onto the window. CGifUI takes attributes and paint calls and owns a CGifControl, which fetches
 * the bytes through CUIManager::LoadFile, decodes them and, for several frames, starts a thread.
 * That thread draws the active frame, asks its host for a repaint, waits for the delay and selects
 * a frame for the next round. Both threads share the image, the delay table and the surface, so
 * each of these has its own lock, and stopping the thread comes before unloading the image.
 */
#include "skinui/ui_gif.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "skinui/ui_manager.h"
#include "skinui/ui_render.h"

namespace SkinUI {

namespace {

// Format notes (GDI+ property tags): 0x5100 holds one 32-bit delay per frame
// in hundredths of a second.
constexpr PROPID kFrameDelayTag = 0x5100;
// Frames are drawn over this nearly transparent black so that the surface
// never reads as "nothing drawn".
constexpr uint32_t kFrameClearColor = 0x01000000;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr size_t kMaxGifSize = 64u << 20;

}  // namespace

CGifControl::CGifControl(IGifHost* host) : host_(host) {}

CGifControl::~CGifControl() { StopPlay(); }

bool CGifControl::Load(const std::wstring& path) {
  StopPlay();  // a failed load leaves nothing loaded
  std::vector<uint8_t> bytes;
  if (CUIManager::LoadFile(path, nullptr, kMaxGifSize, &bytes) != FileLookup::kOk) return false;
  if (!LoadFromMemory(bytes.data(), bytes.size())) return false;
  file_name_ = path;
  return true;
}

// Builds everything in locals and publishes it at the end under the locks, so an early return
// leaves nothing loaded.
bool CGifControl::LoadFromMemory(const uint8_t* data, size_t size) {
  StopPlay();
  if (!data || size == 0) return false;
  // GDI+ reads the image lazily from its stream, so the stream keeps a
  // movable copy of the file for as long as the image lives.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  void* target = ::GlobalLock(memory);
  if (!target) {
    ::GlobalFree(memory);
    return false;
  }
  std::memcpy(target, data, size);
  ::GlobalUnlock(memory);
  base::ComPtr<IStream> stream;
  // TRUE hands the memory to the stream, which frees it on its last release; once this call has
  // succeeded, GlobalFree must not be called.
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, stream.Receive()))) {
    ::GlobalFree(memory);
    return false;
  }
  auto* image = Gdiplus::Image::FromStream(stream.Get());
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 ||
      image->GetHeight() == 0) {
    delete image;
    return false;
  }
  UINT frames = 1;
  if (UINT dimensions = image->GetFrameDimensionsCount(); dimensions > 0) {
    std::vector<GUID> ids(dimensions);
    if (image->GetFrameDimensionsList(ids.data(), dimensions) == Gdiplus::Ok) {
      // Only the first dimension is counted. If the query fails the count stays 1, and Play treats
      // the image as a still.
      frames = std::max<UINT>(1, image->GetFrameCount(&ids[0]));
    }
  }
  std::vector<DWORD> delays;
  if (UINT bytes = image->GetPropertyItemSize(kFrameDelayTag); bytes >= sizeof(Gdiplus::PropertyItem)) {
    // The item's value pointer refers to data inside this same buffer, so the buffer has to
    // outlive the reads below.
    std::vector<uint8_t> buffer(bytes);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (image->GetPropertyItem(kFrameDelayTag, bytes, item) == Gdiplus::Ok && item->value) {
      size_t count = std::min<size_t>(item->length / 4, frames);
      const auto* raw = static_cast<const uint8_t*>(item->value);
      for (size_t i = 0; i < count; ++i) {
        int32_t hundredths;
        std::memcpy(&hundredths, raw + i * 4, 4);
        // 5 hundredths become 50 ms, while 0 becomes kMinDelayMs, 100 ms.
        delays.push_back(hundredths <= 0 ? kMinDelayMs : static_cast<DWORD>(hundredths) * 10);
      }
    }
  }
  int width = static_cast<int>(image->GetWidth());
  int height = static_cast<int>(image->GetHeight());
  uint32_t* bits = nullptr;
  base::ScopedGdiObject surface(CUIRender::CreateSurface(width, height, &bits));
  if (!surface) {
    delete image;
    return false;
  }
  {
    _BaseModule::CAutoLocker image_lock(image_lock_);
    image_ = image;
    stream_ = std::move(stream);
    frame_count_ = frames;
    width_ = width;
    height_ = height;
  }
  {
    _BaseModule::CAutoLocker table_lock(table_lock_);
    delays_ = std::move(delays);
  }
  _BaseModule::CAutoLocker surface_lock(surface_lock_);
  surface_ = std::move(surface);
  surface_bits_ = bits;
  // All zero is fully transparent, so a loaded image shows nothing until its first frame is drawn.
  std::fill(surface_bits_, surface_bits_ + static_cast<size_t>(width) * height, 0u);
  return true;
}

// With delays {50, 70}, index 1 gives 70 and index 2 gives 100; an empty table gives 1000 for
// every index.
DWORD CGifControl::GetFrameDelay(UINT index) {
  _BaseModule::CAutoLocker lock(table_lock_);
  if (delays_.empty()) return kNoTableDelayMs;
  return index < delays_.size() ? delays_[index] : kMinDelayMs;
}

void CGifControl::Clear(uint32_t argb) {
  _BaseModule::CAutoLocker lock(surface_lock_);
  if (!surface_bits_) return;
  std::fill(surface_bits_, surface_bits_ + static_cast<size_t>(width_) * height_, argb);
}

void CGifControl::DrawFrame(uint32_t clear_argb) {
  _BaseModule::CAutoLocker surface_lock(surface_lock_);
  if (!surface_bits_) return;
  std::fill(surface_bits_, surface_bits_ + static_cast<size_t>(width_) * height_, clear_argb);
  Gdiplus::Bitmap target(width_, height_, width_ * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(surface_bits_));
  Gdiplus::Graphics graphics(&target);
  // Taken inside the surface lock; code that needs both has to keep this order, or it can deadlock
  // with the animation thread.
  _BaseModule::CAutoLocker image_lock(image_lock_);
  if (image_) graphics.DrawImage(image_, 0, 0, width_, height_);
}

// Does nothing more when already playing. A single frame is drawn on the calling thread without
// starting another, so IsPlaying stays false.
bool CGifControl::Play() {
  if (!image_) return false;
  if (IsPlaying()) return true;
  if (frame_count_ <= 1) {
    DrawFrame(kOpaqueWhite);
    host_->RequestRepaint();
    host_->QueueNotify(L"lpcomplete");
    return true;
  }
  thread_.Close();  // a pass that ended by itself
  stop_ = false;
  // Manual reset, so once set it ends the wait whenever the thread reaches it. It has to exist
  // before the thread starts.
  stop_event_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_.Reset(::CreateThread(nullptr, 0, &CGifControl::ThreadMain, this, 0, nullptr));
  return thread_.IsValid();
}

DWORD WINAPI CGifControl::ThreadMain(void* self) {
  static_cast<CGifControl*>(self)->Animate();
  return 0;
}

// With three frames the draws show frames 0, 0, 1, then 2 after a looping wrap, held for the
// delays of 0, 1, 2 and 0. The notification is queued at the end of each pass, looping or not.
void CGifControl::Animate() {
  const GUID time = Gdiplus::FrameDimensionTime;
  UINT counter = 0;
  while (!stop_) {
    DrawFrame(kFrameClearColor);
    host_->RequestRepaint();
    // The frame on show stays for the delay of the counter's frame: the
    // first frame is therefore shown for two delays at the start.
    if (::WaitForSingleObject(stop_event_.Get(), GetFrameDelay(counter)) == WAIT_OBJECT_0 || stop_) {
      break;
    }
    {
      _BaseModule::CAutoLocker lock(image_lock_);
      if (image_) image_->SelectActiveFrame(&time, counter);
    }
    if (++counter >= frame_count_) {
      host_->QueueNotify(L"lpcomplete");
      if (loop_) {
        counter = 0;
      } else {
        if (disappear_) {
          Clear(0);
          host_->RequestRepaint();
        }
        break;
      }
    }
    ::Sleep(10);
  }
}

// The flag and the event end the loop, and the wait comes before Unload because the thread reads
// the image. The surface is left alone, so Paint can still show the last drawn frame.
void CGifControl::StopPlay() {
  if (thread_.IsValid()) {
    stop_ = true;
    ::SetEvent(stop_event_.Get());
    ::WaitForSingleObject(thread_.Get(), kStopTimeoutMs);
    thread_.Close();
    ::ResetEvent(stop_event_.Get());
  }
  Unload();
}

void CGifControl::Unload() {
  {
    _BaseModule::CAutoLocker lock(table_lock_);
    delays_.clear();
  }
  {
    _BaseModule::CAutoLocker lock(image_lock_);
    // The image reads from the stream, so it is deleted before the stream is released.
    delete image_;
    image_ = nullptr;
    stream_.Reset();
    frame_count_ = 0;
  }
  file_name_.clear();
}

void CGifControl::Paint(HDC hdc, const RECT& dest) {
  _BaseModule::CAutoLocker lock(surface_lock_);
  if (!surface_ || !surface_bits_) return;
  HDC mem = ::CreateCompatibleDC(hdc);
  HGDIOBJ old = ::SelectObject(mem, surface_.Get());
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(hdc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, mem, 0, 0,
               width_, height_, bf);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

uint32_t CGifControl::SurfacePixel(int x, int y) {
  _BaseModule::CAutoLocker lock(surface_lock_);
  if (!surface_bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return surface_bits_[static_cast<size_t>(y) * width_ + x];
}

// ---- CGifUI ----

CGifUI::CGifUI() = default;

// The animation thread calls back into this object, so the animator goes while the rest of the
// control is still whole.
CGifUI::~CGifUI() { gif_.reset(); }

const wchar_t* CGifUI::GetClass() const { return L"GifUI"; }

void* CGifUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"Gif") == 0) return static_cast<CGifUI*>(this);
  return CControlUI::GetInterface(name);
}

// Values are only stored here: autoplay takes effect in DoInit, and loop and disappearwhenfinished
// reach the animator at the next PlayFile.
void CGifUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  std::wstring_view n(name);
  if (n == L"filename") {
    file_name_ = value;
  } else if (n == L"autoplay") {
    autoplay_ = values::ParseBool(value);
  } else if (n == L"loop") {
    loop_ = values::ParseBool(value);
  } else if (n == L"disappearwhenfinished") {
    disappear_ = values::ParseBool(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CGifUI::DoInit() {
  if (!gif_) gif_ = std::make_unique<CGifControl>(static_cast<IGifHost*>(this));
  if (autoplay_) {
    PlayFile(file_name_);
  } else if (!file_name_.empty()) {
    gif_->Load(file_name_);
  }
}

// Stopping also forgets the image, so a file that is still playing is loaded again and starts from
// its first frame; one whose pass ended by itself is reused.
bool CGifUI::PlayFile(const std::wstring& path) {
  if (!gif_) gif_ = std::make_unique<CGifControl>(static_cast<IGifHost*>(this));
  if (gif_->IsPlaying()) gif_->StopPlay();
  gif_->SetLoop(loop_);
  gif_->SetDisappear(disappear_);
  if (!gif_->IsLoaded() || gif_->GetFileName() != path) {
    if (!gif_->Load(path)) return false;
    file_name_ = path;
  }
  return gif_->Play();
}

void CGifUI::StopPlay() {
  if (gif_) gif_->StopPlay();
  Invalidate();
}

void CGifUI::DoPaint(HDC hdc, const RECT& dirty) {
  RECT paint;
  if (!::IntersectRect(&paint, &dirty, &item_)) return;
  // The control's own painting comes first, so the GIF lies over it.
  CControlUI::DoPaint(hdc, dirty);
  if (gif_) gif_->Paint(hdc, item_);
}

void CGifUI::SetPos(const RECT& rect) {
  CControlUI::SetPos(rect);
  _BaseModule::CAutoLocker lock(rect_lock_);
  animated_rect_ = item_;
}

void CGifUI::RequestRepaint() {
  // InvalidateRect may be called from any thread; the rectangle is a copy.
  RECT rect;
  {
    _BaseModule::CAutoLocker lock(rect_lock_);
    rect = animated_rect_;
  }
  if (manager_) manager_->Invalidate(rect);
}

// Reached from the animation thread, or from Play's caller for a still image. PostMessageW returns
// without waiting for the window to handle the message.
void CGifUI::QueueNotify(const wchar_t* type) {
  if (!manager_) return;
  manager_->SendNotify(this, type, 0, 0, true);
  if (HWND window = manager_->GetPaintWindow()) ::PostMessageW(window, WM_APP, 0, 0);
}

}  // namespace SkinUI
