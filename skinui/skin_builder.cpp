/*
 * Turns skin markup into live controls. Both public entry points end in Build, which reads the
 * parsed document held in the markup member: fonts and window attributes go to the manager, then
 * BuildChildren walks the elements recursively and asks CreateByTag for a control per element. The
 * callback is stored in a member for the length of that walk, so CreateByTag can fall back on it
 * for unknown tags.
 */
#include "skinui/skin_builder.h"

#include <cwchar>
#include <vector>

#include "skinui/ui_container.h"
#include "skinui/ui_gif.h"
#include "skinui/ui_label.h"
#include "skinui/ui_manager.h"
#include "web/webview_ui.h"

namespace SkinUI {

CControlUI* CSkinBuilder::Create(const std::wstring& skin, const wchar_t* restype,
                                 IDialogBuilderCallback* callback, CUIManager* manager,
                                 CControlUI* parent) {
  std::vector<uint8_t> bytes;
  FileLookup result = CUIManager::LoadFile(skin, restype, CSkinMarkup::kMaxFileSize, &bytes);
  if (result != FileLookup::kOk) {
    // SetError replaces just the message and location, so the nodes of an earlier document have to
    // be dropped separately.
    markup_.Release();
    markup_.SetError(FileLookupMessage(result));
    return nullptr;
  }
  return CreateFromMemory(bytes.data(), bytes.size(), callback, manager, parent);
}

CControlUI* CSkinBuilder::CreateFromMemory(const void* data, size_t size,
                                           IDialogBuilderCallback* callback, CUIManager* manager,
                                           CControlUI* parent) {
  // Load has already recorded its message and location on failure, so null is enough here.
  if (!markup_.Load(data, size)) return nullptr;
  return Build(callback, manager, parent);
}

// The root element makes no control itself. Its children do, so a Window holding one Label returns
// the Label.
CControlUI* CSkinBuilder::Build(IDialogBuilderCallback* callback, CUIManager* manager,
                                CControlUI* parent) {
  callback_ = callback;
  CSkinMarkupNode root = markup_.GetRoot();
  if (!root.IsValid()) return nullptr;
  // Fonts: indexes follow document order; "id" is not read.
  for (CSkinMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
    // Just the root's direct children are searched for fonts, and without a manager there is
    // nowhere to register them.
    if (std::wcscmp(node.GetName(), L"Font") != 0 || !manager) continue;
    const wchar_t* face = node.GetAttributeValue(L"name");
    if (!face) continue;
    const wchar_t* size = node.GetAttributeValue(L"size");
    bool bold = values::ParseBool(node.GetAttributeValue(L"bold"));
    bool underline = values::ParseBool(node.GetAttributeValue(L"underline"));
    bool italic = values::ParseBool(node.GetAttributeValue(L"italic"));
    int pixels = size ? values::ParseInt(size) : 12;
    manager->AddFont(face, pixels, bold, underline, italic);
    if (values::ParseBool(node.GetAttributeValue(L"default"))) {
      manager->SetDefaultFont(face, pixels, bold, underline, italic);
    }
  }
  if (manager && manager->GetPaintWindow() && std::wcscmp(root.GetName(), L"Window") == 0) {
    for (int i = 0; i < root.GetAttributeCount(); ++i) {
      manager->SetWindowAttribute(root.GetAttributeName(i), root.GetAttributeValue(i));
    }
  }
  return BuildChildren(root.GetChild(), parent, manager);
}

CControlUI* CSkinBuilder::CreateByTag(const wchar_t* tag, CSkinMarkupNode node) {
  std::wstring_view t(tag);
  if (t == L"VerticalLayout") return new CVerticalLayoutUI();
  if (t == L"HorizontalLayout") return new CHorizontalLayoutUI();
  if (t == L"Control") return new CControlUI();
  if (t == L"Label") return new CLabelUI();
  if (t == L"Button") return new CButtonUI();
  if (t == L"Gif") return new CGifUI();
  if (t == L"ZovWebView") {
    // The web view control takes its tab group at construction.
    const wchar_t* group = node.GetAttributeValue(L"tab_group");
    // A missing attribute clears the stored group, so none carries over from an earlier element. A
    // value of 600 characters keeps its first 499.
    tab_group_ = group ? std::wstring(group).substr(0, kMaxTabGroupLength) : std::wstring();
    return new CZovWebViewUI(std::wstring(), tab_group_);
  }
  return callback_ ? callback_->CreateControl(tag) : nullptr;
}

// Builds a chain of siblings and returns the first control that was kept, or null if none was.
CControlUI* CSkinBuilder::BuildChildren(CSkinMarkupNode first, CControlUI* parent,
                                        CUIManager* manager) {
  CControlUI* top = nullptr;
  for (CSkinMarkupNode node = first; node.IsValid(); node = node.GetSibling()) {
    const wchar_t* tag = node.GetName();
    if (std::wcscmp(tag, L"Font") == 0) continue;
    CControlUI* control = CreateByTag(tag, node);
    if (!control) continue;  // unknown: skipped with its subtree
    // The result is dropped because the children attach themselves to this control through Add.
    // They are in place before its own attributes are set.
    if (node.HasChildren()) BuildChildren(node.GetChild(), control, manager);
    if (parent) {
      auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
      // Until Add succeeds the control belongs to this function, so a parent that is no container,
      // or that refuses it, means deleting it here.
      if (!container || !container->Add(control)) {
        delete control;
        continue;
      }
    }
    // Attributes in document order, with the manager attached for fonts and
    // metrics but not yet initialised.
    control->SetManager(manager, parent, false);
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
      control->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
    }
    control->SetManager(nullptr, parent, false);
    if (!top) top = control;
  }
  return top;
}

}  // namespace SkinUI
