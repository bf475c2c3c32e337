/*
 * Keeps an ordered list of owned children and passes attachment, visibility, painting and hit
 * testing down to it. SetPos stores the container's own rectangle, describes the visible children,
 * lets a layout function compute their rectangles and hands these to each child's SetPos, so
 * nested containers lay out recursively. List order is layout and paint order, and reversed it is
 * hit order. Changes to the list or the spacing only request a new layout.
 */
#include "skinui/ui_container.h"

#include <cwchar>

#include "skinui/ui_layout.h"
#include "skinui/ui_manager.h"

namespace SkinUI {

CContainerUI::~CContainerUI() {
  for (CControlUI* item : items_) delete item;
}

const wchar_t* CContainerUI::GetClass() const { return L"ContainerUI"; }

// IContainerUI is a second base whose address can differ from the container's, so the caller must
// cast the bare pointer back to exactly the type named.
void* CContainerUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"IContainer") == 0) return static_cast<IContainerUI*>(this);
  if (std::wcscmp(name, L"Container") == 0) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[index];
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// Ownership passes only when this returns true. An index equal to the count appends: with three
// children, 3 is accepted and 4 refused.
bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > GetCount()) return false;
  if (manager_) control->SetManager(manager_, this, true);
  else control->SetManager(nullptr, this, false);
  // Without this, a child added to a hidden container would count as visible.
  if (!IsVisible()) control->SetInternVisible(false);
  items_.insert(items_.begin() + index, control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control, bool keep) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] != control) continue;
    items_.erase(items_.begin() + i);
    NeedUpdate();
    if (!keep) delete control;
    return true;
  }
  return false;
}

// The swap empties the list first, so code reached from a child's destructor finds no
// half-destroyed siblings in it.
void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(items_);
  for (CControlUI* item : items) delete item;
  NeedUpdate();
}

void CContainerUI::SetInset(const UIRect& inset) {
  inset_ = inset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  child_padding_ = padding;
  NeedUpdate();
}

void CContainerUI::SetManager(CUIManager* manager, CControlUI* parent, bool init) {
  for (CControlUI* item : items_) item->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetVisible(bool visible) {
  if (IsOwnVisible() == visible) return;
  CControlUI::SetVisible(visible);
  for (CControlUI* item : items_) item->SetInternVisible(IsVisible());
}

// Children get the combined state, not the argument: when an ancestor reappears while this
// container's own flag is off, they stay hidden.
void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (CControlUI* item : items_) item->SetInternVisible(IsVisible());
}

// Entry i of the result describes visible[i], which lets callers match rectangles to controls. The
// estimate callbacks hold raw child pointers, so the result must not outlive the children.
std::vector<LayoutChild> CContainerUI::DescribeVisibleChildren(
    std::vector<CControlUI*>* visible) const {
  std::vector<LayoutChild> children;
  for (CControlUI* item : items_) {
    if (!item->IsVisible()) continue;
    LayoutChild c;
    c.floating = item->IsFloat();
    c.fixed_x = item->GetFixedX();
    c.fixed_y = item->GetFixedY();
    c.fixed_width = item->GetFixedWidth();
    c.fixed_height = item->GetFixedHeight();
    c.min_width = item->GetMinWidth();
    c.min_height = item->GetMinHeight();
    c.max_width = item->GetMaxWidth();
    c.max_height = item->GetMaxHeight();
    c.padding = item->GetPadding();
    c.estimate = [item](UISize available) { return item->EstimateSize(available); };
    children.push_back(std::move(c));
    visible->push_back(item);
  }
  return children;
}

void CContainerUI::SetPos(const RECT& rect) {
  // Layout reads item_ afterwards, not rect, because this call corrects an inverted rectangle.
  SetOwnPos(rect);
  std::vector<CControlUI*> visible;
  auto children = DescribeVisibleChildren(&visible);
  auto rects = LayoutPlain(ToUIRect(item_), inset_, children);
  for (size_t i = 0; i < visible.size(); ++i) visible[i]->SetPos(ToRECT(rects[i]));
}

void CContainerUI::DoPaint(HDC hdc, const RECT& dirty) {
  RECT paint;
  if (!::IntersectRect(&paint, &dirty, &item_)) return;
  CControlUI::DoPaint(hdc, dirty);
  if (items_.empty()) return;
  // Children are clipped to the container; floating ones paint in document
  // order with the others.
  int saved = ::SaveDC(hdc);
  ::IntersectClipRect(hdc, paint.left, paint.top, paint.right, paint.bottom);
  for (CControlUI* item : items_) {
    if (!item->IsVisible()) continue;
    RECT child;
    if (!::IntersectRect(&child, &paint, &item->GetPos())) continue;
    // The child gets the already narrowed area, so what it paints is bounded by this container's
    // rectangle.
    item->DoPaint(hdc, paint);
  }
  ::RestoreDC(hdc, saved);
}

// Disabling the mouse on a container affects only its own area; its children can still be hit.
CControlUI* CContainerUI::FindControlAt(POINT point) {
  if (!IsVisible() || !::PtInRect(&item_, point)) return nullptr;
  // Later children paint over earlier ones, so they are hit first.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (CControlUI* hit = (*it)->FindControlAt(point)) return hit;
  }
  return IsMouseEnabled() ? this : nullptr;
}

const wchar_t* CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"VerticalLayout") == 0) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(const RECT& rect) {
  // CContainerUI::SetPos would first place the children by the plain rules, so only the rectangle
  // is stored here.
  SetOwnPos(rect);
  std::vector<CControlUI*> visible;
  auto children = DescribeVisibleChildren(&visible);
  auto rects = LayoutVertical(ToUIRect(item_), inset_, child_padding_, children);
  for (size_t i = 0; i < visible.size(); ++i) visible[i]->SetPos(ToRECT(rects[i]));
}

const wchar_t* CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const wchar_t* name) {
  if (std::wcscmp(name, L"HorizontalLayout") == 0) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(const RECT& rect) {
  SetOwnPos(rect);
  std::vector<CControlUI*> visible;
  auto children = DescribeVisibleChildren(&visible);
  auto rects = LayoutHorizontal(ToUIRect(item_), inset_, child_padding_, children);
  for (size_t i = 0; i < visible.size(); ++i) visible[i]->SetPos(ToRECT(rects[i]));
}

}  // namespace SkinUI
