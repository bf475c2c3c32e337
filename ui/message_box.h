// The client's skinned, modal two-button question box ("MessageBox.xml"
// from the main window's skin archive, with a drop shadow). It deletes
// itself when its window is gone; ShowModal returns the pressed button's
// result, 0 when the box was closed any other way.
#pragma once

#include <windows.h>

#include <string>

#include "skinui/ui_window.h"

// Optional observer of the presses; the client sets none.
class IMessageBoxListener {
 public:
  virtual ~IMessageBoxListener() = default;
  virtual void OnLeft() = 0;
  virtual void OnRight() = 0;
  virtual void OnClose() = 0;
};

class CMessageBox : public SkinUI::WindowImplBase {
 public:
  static constexpr int kWidth = 340;
  static constexpr int kHeight = 169;

  // |skin_archive|: the archive name the main window uses.
  explicit CMessageBox(std::wstring skin_archive);

  void SetText(const std::wstring& content, const std::wstring& title);
  // Button captions by |type| (0…5; anything else changes nothing); with
  // |keep_looks| 0 the two buttons exchange their images; |swap_results|
  // exchanges what the buttons return.
  void SetStyle(int type, int keep_looks, int swap_results);
  void SetListener(IMessageBoxListener* listener) { listener_ = listener; }
  int ShowModal(HWND owner, bool topmost);

  void Notify(SkinUI::TUINotify& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override;
  std::wstring GetSkinFile() override { return L"MessageBox.xml"; }
  int GetSourceKind() const override { return kSourceArchive; }
  std::wstring GetSkinArchiveName() override { return skin_archive_; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  void SetUpControls();
  void Finish(int result);

  std::wstring skin_archive_;
  std::wstring class_name_;
  std::wstring content_;
  std::wstring title_;
  std::wstring left_text_ = L"确认";
  std::wstring right_text_ = L"取消";
  bool single_button_ = false;
  int swap_results_ = 0;
  int keep_looks_ = 0;
  int* result_ = nullptr;  // ShowModal's local while it runs
  IMessageBoxListener* listener_ = nullptr;
};
