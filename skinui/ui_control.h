// The base control of the skinned UI: its record (name, texts, geometry,
// visibility, colours), attributes, events and painting order. Controls live
// on the UI thread; a control detached from its manager neither repaints nor
// notifies.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "skinui/ui_values.h"

namespace SkinUI {

class CUIManager;
class CContainerUI;

enum class UIEventKind {
  KeyDown,
  KeyUp,
  Char,
  SysKey,
  MouseMove,
  MouseLeave,
  MouseEnter,
  MouseHover,
  ButtonDown,
  ButtonUp,
  RButtonDown,
  DblClick,
  ContextMenu,
  ScrollWheel,
  KillFocus,
  SetFocus,
  WindowSize,
  SetCursor,
  Timer,
};

class CControlUI;
struct TUINotify;

struct TUIEvent {
  UIEventKind kind = UIEventKind::MouseMove;
  CControlUI* sender = nullptr;
  DWORD timestamp = 0;
  POINT point = {0, 0};  // client coordinates
  wchar_t key = 0;
  WORD key_state = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

inline RECT ToRECT(const UIRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline UIRect ToUIRect(const RECT& r) {
  return UIRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                static_cast<int>(r.bottom)};
}

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual const wchar_t* GetClass() const;
  // The object behind an interface name, or null.
  virtual void* GetInterface(const wchar_t* name);

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  const std::wstring& GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return tooltip_; }
  void SetToolTip(const std::wstring& tooltip) { tooltip_ = tooltip; }

  CUIManager* GetManager() const { return manager_; }
  CControlUI* GetParent() const { return parent_; }
  // Attaches (or with null detaches) the manager; |init| runs DoInit once
  // attached. Containers pass it on to their children.
  virtual void SetManager(CUIManager* manager, CControlUI* parent, bool init);
  // Runs once the control has its manager for good (the GIF animator starts
  // here).
  virtual void DoInit() {}

  // Visibility: own flag and the one an ancestor imposes.
  virtual bool IsVisible() const { return visible_ && internal_visible_; }
  virtual void SetVisible(bool visible);
  virtual void SetInternVisible(bool visible);
  bool IsOwnVisible() const { return visible_; }
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  bool IsKeyboardEnabled() const { return keyboard_enabled_; }
  void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
  bool IsFocused() const { return focused_; }
  // Whether the host asks this control for a cursor.
  virtual bool WantsCursor() const { return false; }
  // Whether Tab stops here (while visible, enabled and keyboard-enabled).
  virtual bool IsTabStop() const { return false; }
  wchar_t GetShortcut() const { return shortcut_; }
  void SetShortcut(wchar_t ch) { shortcut_ = ch; }

  // Handlers of the control's own notifications, called before the window's
  // notifiers; when every one returns true the notification ends there.
  using NotifyHandler = std::function<bool(TUINotify&)>;
  void AddNotifyHandler(NotifyHandler handler) { notify_handlers_.push_back(std::move(handler)); }
  const std::vector<NotifyHandler>& GetNotifyHandlers() const { return notify_handlers_; }

  // Geometry.
  const RECT& GetPos() const { return item_; }
  virtual void SetPos(const RECT& rect);
  int GetFixedWidth() const { return fixed_width_; }
  void SetFixedWidth(int width);
  int GetFixedHeight() const { return fixed_height_; }
  void SetFixedHeight(int height);
  int GetFixedX() const { return fixed_x_; }
  int GetFixedY() const { return fixed_y_; }
  void SetFixedXY(int x, int y);
  int GetMinWidth() const { return min_width_; }
  void SetMinWidth(int v);
  int GetMaxWidth() const { return max_width_; }
  void SetMaxWidth(int v);
  int GetMinHeight() const { return min_height_; }
  void SetMinHeight(int v);
  int GetMaxHeight() const { return max_height_; }
  void SetMaxHeight(int v);
  const UIRect& GetPadding() const { return padding_; }
  void SetPadding(const UIRect& padding);
  bool IsFloat() const { return float_; }
  void SetFloat(bool value);
  virtual UISize EstimateSize(UISize available);

  uint32_t GetBkColor() const { return bk_color_; }
  void SetBkColor(uint32_t color);
  const std::wstring& GetBkImage() const { return bk_image_; }
  void SetBkImage(const std::wstring& image);

  virtual void SetAttribute(const wchar_t* name, const wchar_t* value);
  // name="value" groups separated by spaces, each through SetAttribute.
  void ApplyAttributeList(const wchar_t* list);

  virtual void DoEvent(TUIEvent& event);
  virtual void DoPaint(HDC hdc, const RECT& dirty);
  virtual bool Activate();

  // The topmost visible, mouse-enabled control under |point|, or null.
  virtual CControlUI* FindControlAt(POINT point);

  void Invalidate();
  // Asks the parent (or the manager, for the root) to lay out again.
  void NeedUpdate();
  void NeedParentUpdate();

 protected:
  virtual void PaintBkColor(HDC hdc);
  virtual void PaintBkImage(HDC hdc);
  virtual void PaintStatusImage(HDC) {}
  virtual void PaintText(HDC) {}
  // False when nothing could be drawn (missing image).
  bool DrawImage(HDC hdc, const std::wstring& image, const std::wstring& modify = {});
  bool IsAttached() const { return manager_ != nullptr; }

  CUIManager* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  std::wstring tooltip_;
  RECT item_ = {0, 0, 0, 0};
  RECT paint_dirty_ = {0, 0, 0, 0};  // the dirty area of the paint in progress
  int fixed_x_ = 0;
  int fixed_y_ = 0;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  int min_width_ = 0;
  int min_height_ = 0;
  int max_width_ = 100000000;
  int max_height_ = 100000000;
  UIRect padding_;
  bool float_ = false;
  bool visible_ = true;
  bool internal_visible_ = true;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool keyboard_enabled_ = true;
  bool focused_ = false;
  bool context_menu_ = false;
  wchar_t shortcut_ = 0;
  std::vector<NotifyHandler> notify_handlers_;
  uint32_t bk_color_ = 0;
  std::wstring bk_image_;
};

}  // namespace SkinUI
