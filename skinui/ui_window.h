// The native window wrapper, the notification pump with its message maps and
// the reusable skinned window: a top-level window without a system caption
// whose client area is a control tree built from a skin. UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "skinui/skin_builder.h"
#include "skinui/ui_manager.h"

namespace SkinUI {

class CShadowWindow;

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_; }
  operator HWND() const { return hwnd_; }

  // Registers the class once per name and creates the window with this
  // object bound to it. Null on failure.
  HWND Create(HWND parent, const wchar_t* title, DWORD style, DWORD ex_style, const RECT& rc);
  HWND Create(HWND parent, const wchar_t* title, DWORD style, DWORD ex_style, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
  void ShowWindow(bool show = true, bool take_focus = true);
  // Shows the window, disables its owner and pumps messages until the window
  // is gone; the result is the first parameter of its WM_CLOSE. The object
  // may be deleted by then (its final message); nothing of it is read after.
  UINT ShowModal();
  virtual void Close(UINT result = IDOK);
  void CenterWindow();
  // The client area becomes cx×cy; -1 keeps a dimension.
  void ResizeClient(int cx = -1, int cy = -1);
  LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  LRESULT PostMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);

  // "WM_SKINUI_GETWINDOWPTR": every wrapped window answers with its wrapper,
  // but only to FromHandle in this process (the question carries a
  // process-secret key; any other sender gets 0).
  static UINT GetWindowPtrMessage();
  static CWindowWnd* FromHandle(HWND hwnd);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual const wchar_t* GetSuperClassName() const { return nullptr; }
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void OnFinalMessage(HWND hwnd);

  LRESULT CallOldProc(UINT msg, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  WNDPROC old_proc_ = ::DefWindowProcW;
  bool subclassed_ = false;

 private:
  bool RegisterWindowClass();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
};

class CNotifyPump;
using NotifyHandlerFn = void (CNotifyPump::*)(TUINotify&);

// One message map entry: notification type, control name (empty: any).
struct TNotifyMapEntry {
  const wchar_t* type;
  const wchar_t* control;
  NotifyHandlerFn handler;
};
struct TNotifyMap {
  const TNotifyMap* base;
  const TNotifyMapEntry* entries;
  size_t count;
};

class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  // Finds the handler in the map of the most derived class, then its bases.
  // False when no entry matched.
  bool NotifyPump(TUINotify& msg);

 protected:
  virtual const TNotifyMap* GetNotifyMap() const { return nullptr; }
};

// Member function of a derived pump as a map handler.
template <class T>
NotifyHandlerFn NotifyHandler(void (T::*fn)(TUINotify&)) {
  return static_cast<NotifyHandlerFn>(fn);
}

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  // Where the skin comes from.
  enum SourceKind { kSourceFolder = 1, kSourceArchive = 2, kSourceXmlResource = 3, kSourceZipResource = 4 };

  WindowImplBase();
  ~WindowImplBase() override;

  virtual void InitWindow() {}
  virtual void SetUseShadow(bool value) { manager_.SetUseShadow(value); }
  virtual bool IsUseShadow() const { return manager_.IsUseShadow(); }
  virtual UIRect GetShadowCorner() const;
  virtual void OnClick(TUINotify& msg);

  // INotifyUI: hands the notification to the message maps.
  void Notify(TUINotify& msg) override;
  // The Enter/Escape pre-filter.
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  CControlUI* CreateControl(const wchar_t* tag) override;

  CUIManager& GetManager() { return manager_; }
  CShadowWindow* GetShadow() const { return shadow_; }
  // Constant window opacity: 0…255 makes the window layered, anything else
  // removes the layered style.
  void SetTransparent(int opacity);

 protected:
  virtual std::wstring GetSkinFolder() { return {}; }
  virtual std::wstring GetSkinFile() = 0;
  virtual LRESULT OnDefaultKey(WPARAM key, bool& handled);
  virtual int GetSourceKind() const { return kSourceFolder; }
  virtual std::wstring GetSkinArchiveName() { return {}; }
  virtual std::wstring GetSkinResourceName() { return {}; }

  virtual LRESULT OnClose(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnNcActivate(UINT, WPARAM wparam, LPARAM, bool& handled);
  virtual LRESULT OnNcCalcSize(UINT, WPARAM, LPARAM, bool&) { return 0; }
  virtual LRESULT OnNcPaint(UINT, WPARAM, LPARAM, bool&) { return 0; }
  virtual LRESULT OnNcHitTest(UINT, WPARAM, LPARAM lparam, bool& handled);
  virtual LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, bool& handled);
  virtual LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnMouseHover(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnSize(UINT, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnChar(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnSysCommand(UINT, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnCreate(UINT, WPARAM, LPARAM, bool& handled);
  virtual LRESULT OnKeyDown(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnKillFocus(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnSetFocus(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT OnMouseMove(UINT, WPARAM, LPARAM, bool& handled) { return handled = false, 0; }
  virtual LRESULT HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    return handled = false, 0;
  }
  virtual LONG GetStyle();

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;
  const TNotifyMap* GetNotifyMap() const override;

  // A skin that cannot be loaded ends the process after telling the user.
  [[noreturn]] static void FailSkin();

  CUIManager manager_;
  CShadowWindow* shadow_ = nullptr;
};

}  // namespace SkinUI
