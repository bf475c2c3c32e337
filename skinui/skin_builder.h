// Turns a skin document into a control tree: fonts first (table indexes in
// document order), the Window attributes when the manager has its window,
// then the controls with their attributes in document order. The caller
// attaches the returned root to its manager.
#pragma once

#include <windows.h>

#include <string>

#include "skinui/skin_markup.h"

namespace SkinUI {

class CControlUI;
class CUIManager;

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for a tag the framework does not know, or null to skip the
  // element with its subtree.
  virtual CControlUI* CreateControl(const wchar_t* tag) = 0;
};

class CSkinBuilder {
 public:
  // The web view tag reads this many characters of its "tab_group".
  static constexpr size_t kMaxTabGroupLength = 499;

  CSkinBuilder() = default;
  CSkinBuilder(const CSkinBuilder&) = delete;
  CSkinBuilder& operator=(const CSkinBuilder&) = delete;

  // Loads |skin| through the skin file lookup (with |restype| from the
  // executable's resources) and builds it. Null when the document cannot be
  // read or parsed or holds no control; GetErrorMessage then says why.
  CControlUI* Create(const std::wstring& skin, const wchar_t* restype = nullptr,
                     IDialogBuilderCallback* callback = nullptr, CUIManager* manager = nullptr,
                     CControlUI* parent = nullptr);
  // Builds from a document already in memory.
  CControlUI* CreateFromMemory(const void* data, size_t size,
                               IDialogBuilderCallback* callback = nullptr,
                               CUIManager* manager = nullptr, CControlUI* parent = nullptr);

  const std::wstring& GetErrorMessage() const { return markup_.GetLastErrorMessage(); }
  const std::wstring& GetErrorLocation() const { return markup_.GetLastErrorLocation(); }
  // The last "tab_group" read from a web view element.
  const std::wstring& GetLastTabGroup() const { return tab_group_; }

 private:
  CControlUI* Build(IDialogBuilderCallback* callback, CUIManager* manager, CControlUI* parent);
  CControlUI* BuildChildren(CSkinMarkupNode first, CControlUI* parent, CUIManager* manager);
  CControlUI* CreateByTag(const wchar_t* tag, CSkinMarkupNode node);

  CSkinMarkup markup_;
  IDialogBuilderCallback* callback_ = nullptr;
  std::wstring tab_group_;
};

}  // namespace SkinUI
