// Containers: the plain one (every child gets the whole inner rectangle) and
// the vertical and horizontal box layouts. A container owns its children and
// destroys them with itself.
#pragma once

#include <vector>

#include "skinui/ui_control.h"
#include "skinui/ui_layout.h"

namespace SkinUI {

class IContainerUI {
 public:
  virtual ~IContainerUI() = default;
  virtual CControlUI* GetItemAt(int index) const = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* control) = 0;
  virtual bool AddAt(CControlUI* control, int index) = 0;
  // Destroys the child unless |keep| is set.
  virtual bool Remove(CControlUI* control, bool keep = false) = 0;
  virtual void RemoveAll() = 0;
};

class CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;

  CControlUI* GetItemAt(int index) const override;
  int GetCount() const override { return static_cast<int>(items_.size()); }
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control, bool keep = false) override;
  void RemoveAll() override;

  const UIRect& GetInset() const { return inset_; }
  void SetInset(const UIRect& inset);
  int GetChildPadding() const { return child_padding_; }
  void SetChildPadding(int padding);

  void SetManager(CUIManager* manager, CControlUI* parent, bool init) override;
  void SetVisible(bool visible) override;
  void SetInternVisible(bool visible) override;
  void SetPos(const RECT& rect) override;
  void DoPaint(HDC hdc, const RECT& dirty) override;
  CControlUI* FindControlAt(POINT point) override;

 protected:
  // What the layouts know of the visible children, in order.
  std::vector<LayoutChild> DescribeVisibleChildren(std::vector<CControlUI*>* visible) const;
  // Stores the rectangle and invalidates like any control.
  void SetOwnPos(const RECT& rect) { CControlUI::SetPos(rect); }

  std::vector<CControlUI*> items_;
  UIRect inset_;
  int child_padding_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;
  void SetPos(const RECT& rect) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const wchar_t* name) override;
  void SetPos(const RECT& rect) override;
};

}  // namespace SkinUI
