/*
 * Runs a modal question box and hands the pressed button back as a number. A press goes from
 * Notify through Finish, which writes the code into a local of ShowModal and posts WM_CLOSE; the
 * loop then ends and the final message deletes the object. So the box must be made with new and
 * not touched after ShowModal. Texts and style must be set before ShowModal, because the controls
 * are filled once, during WM_CREATE.
 */
#include "ui/message_box.h"

#include "app/app_names.h"
#include "skinui/ui_label.h"

CMessageBox::CMessageBox(std::wstring skin_archive) : skin_archive_(std::move(skin_archive)) {
  class_name_ = AppNames::GetInstance()->message_box_class();
  if (class_name_.empty()) class_name_ = L"_MESSAGEBOX";
  SetUseShadow(true);
}

const wchar_t* CMessageBox::GetWindowClassName() const { return class_name_.c_str(); }

void CMessageBox::SetText(const std::wstring& content, const std::wstring& title) {
  content_ = content;
  title_ = title;
}

void CMessageBox::SetStyle(int type, int keep_looks, int swap_results) {
  struct Style {
    const wchar_t* left;
    const wchar_t* right;  // null: a single button
  };
  static const Style kStyles[] = {
      {L"是", L"否"}, {L"是", nullptr}, {L"确认", L"取消"},
      {L"确认", nullptr}, {L"确认", L"关闭"}, {L"取消", L"确认"},
  };
  // Type 1 gives a lone "是" and leaves right_text_ as it was, since that button is hidden; type 6
  // or -1 keeps the earlier captions and button count.
  if (type >= 0 && type < static_cast<int>(std::size(kStyles))) {
    left_text_ = kStyles[type].left;
    single_button_ = kStyles[type].right == nullptr;
    if (!single_button_) right_text_ = kStyles[type].right;
  }
  keep_looks_ = keep_looks;
  swap_results_ = swap_results;
}

int CMessageBox::ShowModal(HWND owner, bool topmost) {
  int result = 0;
  // A failed creation may already have run the final message (and deleted
  // this object): nothing of it is touched then.
  if (!Create(owner, L"提示", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
              topmost ? WS_EX_TOPMOST : 0, 0, 0, kWidth, kHeight)) {
    return result;
  }
  result_ = &result;
  CenterWindow();
  ::SetFocus(GetHWND());
  // The object is gone once the loop ends: only the local is read.
  CWindowWnd::ShowModal();
  return result;
}

void CMessageBox::SetUpControls() {
  SkinUI::CUIManager& m = GetManager();
  auto* left = static_cast<SkinUI::CButtonUI*>(m.FindControl(L"left_btn"));
  auto* right = static_cast<SkinUI::CButtonUI*>(m.FindControl(L"right_btn"));
  SkinUI::CControlUI* close = m.FindControl(L"closebtn");
  SkinUI::CControlUI* content = m.FindControl(L"content");
  SkinUI::CControlUI* title = m.FindControl(L"title");
  if (!left || !right || !close || !content || !title) return;
  content->SetText(content_);
  title->SetText(title_);
  right->SetVisible(!single_button_);
  // Centres the buttons in the 340-pixel box.
  left->SetPadding(SkinUI::UIRect{single_button_ ? 128 : 73, 0, 0, 0});
  left->SetText(left_text_);
  right->SetText(right_text_);
  // The left images are saved first because the next calls overwrite them. The field starts at 0,
  // so a box without SetStyle exchanges them too.
  if (keep_looks_ == 0) {
    std::wstring normal = left->GetNormalImage();
    std::wstring hot = left->GetHotImage();
    std::wstring pushed = left->GetPushedImage();
    left->SetNormalImage(right->GetNormalImage());
    left->SetHotImage(right->GetHotImage());
    left->SetPushedImage(right->GetPushedImage());
    right->SetNormalImage(normal);
    right->SetHotImage(hot);
    right->SetPushedImage(pushed);
  }
}

// Posts the close instead of closing directly, so the click handler that called it returns before
// the window goes.
void CMessageBox::Finish(int result) {
  if (result_) *result_ = result;
  PostMessage(WM_CLOSE);
}

void CMessageBox::Notify(SkinUI::TUINotify& msg) {
  if (msg.type == L"click" && msg.sender) {
    const std::wstring& name = msg.sender->GetName();
    bool swap = swap_results_ != 0;
    // With swapping on, a left press calls OnRight and returns 1; otherwise it calls OnLeft and
    // returns 0.
    if (name == L"left_btn") {
      if (listener_) swap ? listener_->OnRight() : listener_->OnLeft();
      return Finish(swap ? 1 : 0);
    }
    if (name == L"right_btn") {
      if (listener_) swap ? listener_->OnLeft() : listener_->OnRight();
      return Finish(swap ? 0 : 1);
    }
    // Swapping does not affect this button: its result stays 2.
    if (name == L"closebtn") {
      if (listener_) listener_->OnClose();
      return Finish(2);
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT CMessageBox::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    // Must precede SetUpControls, which needs the skin's controls to be loaded.
    LRESULT result = WindowImplBase::HandleMessage(msg, wparam, lparam);
    SetUpControls();
    return result;
  }
  bool handled = false;
  LRESULT result = GetManager().MessageHandler(msg, wparam, lparam, handled);
  if (handled) return result;
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void CMessageBox::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // Comes last, since no member may be used after it.
  delete this;
}
