// The per-window manager of a control tree: fonts, decoded images, the name
// table, the default colours and the window attributes of the skin, plus the
// process-wide resource settings and the lookup of skin files. Everything
// runs on the UI thread except SendNotify with the asynchronous flag.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/lock.h"
#include "base/scoped_handle.h"
#include "skinui/ui_control.h"
#include "skinui/ui_values.h"

namespace SkinUI {

class CControlUI;

struct TUIFont {
  std::wstring face;
  int size = 0;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  base::ScopedGdiObject font;
  TEXTMETRICW metrics = {};
};

// A decoded image: a 32-bit top-down DIB section in premultiplied BGRA.
struct TUIImage {
  base::ScopedGdiObject bitmap;
  uint32_t* bits = nullptr;  // width * height pixels, owned by |bitmap|
  int width = 0;
  int height = 0;
  bool alpha = true;
  std::wstring restype;
  uint32_t mask = 0;
};

struct TUINotify {
  std::wstring type;
  CControlUI* sender = nullptr;
  DWORD timestamp = 0;
  POINT mouse = {-1, -1};
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TUINotify& msg) = 0;
};

// A message filter: sets |handled| to consume the message with the result.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) = 0;
};

// One control timer and the window timer that drives it.
struct TUITimer {
  CControlUI* control = nullptr;
  UINT id = 0;         // the control's own id
  HWND window = nullptr;
  UINT window_id = 0;  // the id of the native timer
  bool stopped = false;
};

// Where a lookup of a skin file ended.
enum class FileLookup {
  kOk,
  kNotInFolder,        // "Error opening file"
  kNotInArchive,       // "Error opening zip file"
  kArchiveUnreadable,  // "Could not unzip file"
  kEmpty,              // "File is empty"
  kTooLarge,           // "File too large"
  kShortRead,          // "Could not read file"
};
const wchar_t* FileLookupMessage(FileLookup result);

class CUIManager {
 public:
  // Default colours of texts and selections.
  static constexpr uint32_t kDefaultFontColor = 0xFF000000;
  static constexpr uint32_t kDefaultDisabledColor = 0xFFA7A6AA;
  static constexpr uint32_t kDefaultLinkColor = 0xFF0000FF;
  static constexpr uint32_t kDefaultLinkHoverColor = 0xFFD3215F;
  static constexpr uint32_t kDefaultSelectedColor = 0xFFBAE4FF;

  CUIManager();
  ~CUIManager();
  CUIManager(const CUIManager&) = delete;
  CUIManager& operator=(const CUIManager&) = delete;

  // ---- Process-wide resource settings (UI thread, before the first window) ----
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // Stored with a trailing "\" unless empty.
  static void SetResourceFolder(const std::wstring& folder);
  static const std::wstring& GetResourceFolder();
  // The same name and flag again does nothing; otherwise any open archive is
  // closed, and with |keep_open| the archive at resource folder + |name| is
  // opened and kept. An empty name sets no archive.
  static void SetSkinArchive(const std::wstring& name, bool keep_open);
  static const std::wstring& GetSkinArchive();
  // A zip held in memory as the skin archive (named "membuffer"). The zip
  // reader works on files, so the block is written once to a file of the
  // temp folder named after the process.
  static bool SetSkinArchiveMemory(const uint8_t* data, size_t size);
  static bool IsSkinArchiveOpen();
  // Forgets the archive and the folder (tests, and the end of the process).
  static void ResetResources();
  // Reads a skin file whole: with |restype| from the module's resources, else
  // from the folder or the archive, and finally |name| as a path. Files
  // larger than |max_size| are refused unread.
  static FileLookup LoadFile(const std::wstring& name, const wchar_t* restype, size_t max_size,
                             std::vector<uint8_t>* out);

  // ---- Window ----
  // Remembers the window and enters the manager in the process-wide list
  // that TranslateMessage searches.
  void Init(HWND window);
  HWND GetPaintWindow() const { return window_; }
  // The per-window routing of a message; |handled| says whether it was
  // consumed (with the returned result).
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  // For modal loops, before translating and dispatching: pre-filters, Tab
  // focus moves and Alt shortcuts. True when the message was consumed.
  static bool TranslateMessage(const MSG* msg);
  void AddPreMessageFilter(IMessageFilterUI* filter);
  void RemovePreMessageFilter(IMessageFilterUI* filter);
  void AddMessageFilter(IMessageFilterUI* filter);
  void RemoveMessageFilter(IMessageFilterUI* filter);
  // Controls that paint once more after the tree (over it).
  void AddPostPaint(CControlUI* control);
  void RemovePostPaint(CControlUI* control);
  // Forgets focus, hover, capture and key-down control and the timers of
  // the tree, when the window goes away.
  void ReleaseTreeReferences();
  CControlUI* GetHover() const { return hover_; }
  POINT GetMousePos() const { return last_mouse_; }
  // Paints to an offscreen bitmap (default); opaque windows only.
  void SetOffscreenPaint(bool value) { offscreen_ = value; }
  // Applies one attribute of the skin's Window element.
  void SetWindowAttribute(const wchar_t* name, const wchar_t* value);
  UISize GetInitSize() const { return init_size_; }
  void SetInitSize(int cx, int cy);
  const UIRect& GetCaptionRect() const { return caption_; }
  void SetCaptionRect(const UIRect& r) { caption_ = r; }
  const UIRect& GetSizeBox() const { return size_box_; }
  void SetSizeBox(const UIRect& r) { size_box_ = r; }
  UISize GetMinInfo() const { return min_info_; }
  void SetMinInfo(int cx, int cy) { min_info_ = {cx, cy}; }
  UISize GetMaxInfo() const { return max_info_; }
  void SetMaxInfo(int cx, int cy) { max_info_ = {cx, cy}; }
  UISize GetRoundCorner() const { return round_corner_; }
  void SetRoundCorner(int cx, int cy) { round_corner_ = {cx, cy}; }
  bool IsBackgroundTransparent() const { return background_transparent_; }
  void SetBackgroundTransparent(bool value) { background_transparent_ = value; }
  int GetTransparent() const { return opacity_; }
  void SetTransparent(int opacity);
  bool IsShowUpdateRect() const { return show_update_rect_; }
  bool IsUseShadow() const { return use_shadow_; }
  void SetUseShadow(bool value) { use_shadow_ = value; }
  const std::wstring& GetShadowImage() const { return shadow_image_; }
  const UIRect& GetShadowSize() const { return shadow_size_; }

  // ---- Tree ----
  // Takes the tree: every control gets this manager and is initialised,
  // then the names are registered (children before their container, a later
  // name replacing an earlier one). A layout pass is due afterwards.
  void AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return root_; }
  // Called by a control that is being destroyed or detached.
  void ReapObjects(CControlUI* control);
  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT point) const;
  // Lays the root out over |client| when a layout is due (or |force|).
  void LayoutRoot(const RECT& client, bool force = false);
  void NeedUpdate() { update_needed_ = true; }
  bool IsUpdateNeeded() const { return update_needed_; }
  // Invalidates part of the window; safe from any thread.
  void Invalidate(const RECT& rect);
  CControlUI* GetFocus() const { return focus_; }
  void SetFocus(CControlUI* control);
  // Moves the focus to the next (or previous) tab stop, wrapping around.
  bool SetNextTabControl(bool forward = true);

  // ---- Timers ----
  // False when the control already runs a timer with |id|, or the system
  // refuses one. A stopped timer restarts with its window timer id.
  bool SetTimer(CControlUI* control, UINT id, UINT elapse_ms);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimer(CControlUI* control);
  // The native timer id behind a control timer, 0 without one.
  UINT GetTimerWindowId(CControlUI* control, UINT id) const;

  // ---- Notifications ----
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Synchronous delivery on the UI thread; with |async| (any thread) the
  // record is queued and delivered by DrainAsyncNotify.
  void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wparam = 0, LPARAM lparam = 0,
                  bool async = false);
  void DrainAsyncNotify();

  // ---- Resources ----
  HFONT AddFont(const std::wstring& face, int size, bool bold, bool underline, bool italic);
  void SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline, bool italic);
  int GetFontCount() const { return static_cast<int>(fonts_.size()); }
  // An index outside the table gives the default font.
  HFONT GetFont(int index) const;
  const TUIFont& GetFontInfo(int index) const;
  const TUIFont& GetDefaultFontInfo() const { return default_font_; }

  uint32_t GetDefaultFontColor() const { return default_font_color_; }
  uint32_t GetDefaultDisabledColor() const { return default_disabled_color_; }
  uint32_t GetDefaultLinkFontColor() const { return default_link_color_; }
  uint32_t GetDefaultLinkHoverFontColor() const { return default_link_hover_color_; }
  uint32_t GetDefaultSelectedBkColor() const { return default_selected_color_; }

  // Decodes on the first request of a name and keeps it; a failure is not
  // remembered, so the next paint tries again.
  const TUIImage* GetImage(const std::wstring& name, const wchar_t* restype = nullptr,
                           uint32_t mask = 0);

  // A memory device context for measuring text.
  HDC GetMeasureDC();

 private:
  void Deliver(TUINotify& msg);
  void Paint();
  void PaintLayered(const RECT& client);
  bool EnsureOffscreen(int width, int height);
  void SendEvent(CControlUI* control, UIEventKind kind, POINT pt, WPARAM wparam = 0,
                 LPARAM lparam = 0, wchar_t key = 0);
  void ShowTooltip(CControlUI* control, POINT pt);
  void DeleteDelayed();
  void FillFont(TUIFont* font, const std::wstring& face, int size, bool bold, bool underline,
                bool italic);
  void RegisterNames(CControlUI* control);

  HWND window_ = nullptr;
  CControlUI* root_ = nullptr;
  CControlUI* focus_ = nullptr;
  CControlUI* hover_ = nullptr;
  CControlUI* click_ = nullptr;
  CControlUI* key_down_ = nullptr;
  bool captured_ = false;
  POINT last_mouse_ = {-1, -1};
  bool update_needed_ = false;
  bool first_layout_ = true;
  bool focus_needed_ = false;
  bool offscreen_ = true;
  SIZE last_paint_size_ = {0, 0};
  base::ScopedGdiObject offscreen_bitmap_;
  uint32_t* offscreen_bits_ = nullptr;
  SIZE offscreen_size_ = {0, 0};
  std::vector<IMessageFilterUI*> pre_filters_;
  std::vector<IMessageFilterUI*> filters_;
  std::vector<TUITimer> timers_;
  UINT timer_counter_ = 4096;
  std::vector<CControlUI*> post_paint_;
  std::vector<CControlUI*> delayed_cleanup_;
  HWND tooltip_ = nullptr;
  bool mouse_tracking_ = false;

  UISize init_size_;
  UIRect caption_;
  UIRect size_box_;
  UISize min_info_;
  UISize max_info_;
  UISize round_corner_;
  bool background_transparent_ = false;
  bool background_transparent_refresh_ = false;
  int opacity_ = 255;
  bool show_update_rect_ = false;
  bool use_shadow_ = true;
  std::wstring shadow_image_;
  UIRect shadow_size_{4, 2, 4, 6};

  std::vector<std::unique_ptr<TUIFont>> fonts_;
  TUIFont default_font_;
  uint32_t default_font_color_ = kDefaultFontColor;
  uint32_t default_disabled_color_ = kDefaultDisabledColor;
  uint32_t default_link_color_ = kDefaultLinkColor;
  uint32_t default_link_hover_color_ = kDefaultLinkHoverColor;
  uint32_t default_selected_color_ = kDefaultSelectedColor;
  std::unordered_map<std::wstring, std::unique_ptr<TUIImage>> images_;
  std::unordered_map<std::wstring, CControlUI*> names_;

  std::vector<INotifyUI*> notifiers_;
  _BaseModule::CCriticalSection async_lock_;
  std::vector<TUINotify> async_queue_;

  HDC measure_dc_ = nullptr;
};

}  // namespace SkinUI
