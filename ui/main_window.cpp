#include "ui/main_window.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>

#include "app/app_names.h"
#include "app/game_config.h"
#include "app/main_control.h"
#include "base/logging.h"
#include "skinui/ui_container.h"
#include "telemetry/statistic.h"
#include "ui/message_box.h"
#include "ui/web_window.h"
#include "utils/utils.h"

#if defined(__i386__)
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the shell expects the full 32-bit icon data");
#endif

namespace {

using SkinUI::CControlUI;

std::shared_ptr<GameConfig> Config() { return MainControl::GetInstance()->config(); }

bool OnPlayPage() { return MainControl::GetInstance()->page_status() != 0; }

std::wstring DisplayName() {
  std::shared_ptr<GameConfig> config = Config();
  if (config && !config->game_name.empty()) return config->game_name;
  return AppNames::GetInstance()->product_name();
}

// The first control called |name| in document order. The name table keeps
// the last one, and "main.xml" names the login frame's buttons like the play
// page's.
CControlUI* FindFirstNamed(CControlUI* control, const wchar_t* name) {
  if (!control) return nullptr;
  if (control->GetName() == name) return control;
  if (auto* container = static_cast<SkinUI::IContainerUI*>(control->GetInterface(L"IContainer"))) {
    for (int i = 0; i < container->GetCount(); ++i) {
      if (CControlUI* found = FindFirstNamed(container->GetItemAt(i), name)) return found;
    }
  }
  return nullptr;
}

void SetVisible(SkinUI::CUIManager& manager, const wchar_t* name, bool visible) {
  if (CControlUI* control = manager.FindControl(name)) control->SetVisible(visible);
}

}  // namespace

MainWindow::MainWindow() : web_window_(std::make_shared<WebWindow>()), class_name_(DisplayName()) {
  SetUseShadow(false);
}

MainWindow::~MainWindow() {
  // Ends the web window's workers while every other member still lives: a
  // page command they run may still be holding this window.
  std::shared_ptr<WebWindow> web = std::move(web_window_);
  web.reset();
}

std::wstring MainWindow::GetSkinArchiveName() {
  std::shared_ptr<GameConfig> config = Config();
  return (config ? config->game_id : std::wstring()) + L".ui";
}

bool MainWindow::WebWindowExists() const { return web_window_ && ::IsWindow(web_window_->GetHWND()); }

bool MainWindow::ToUiThread(std::function<void()> task) {
  if (ui_thread_ == 0 || ::GetCurrentThreadId() == ui_thread_) return false;
  PostTask(std::move(task));
  return true;
}

bool MainWindow::Create(const std::wstring& login_url, const std::wstring& title) {
  login_url_ = login_url;
  title_ = title;
  if (login_url.empty()) return false;

  std::shared_ptr<GameConfig> config = Config();
  SkinUI::CUIManager::SetInstance(::GetModuleHandleW(nullptr));
  if (config) SkinUI::CUIManager::SetResourceFolder(config->install_dir);
  ui_thread_ = ::GetCurrentThreadId();
  if (!CWindowWnd::Create(nullptr, class_name_.c_str(), WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                          0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
    // No page window either: nothing would ever end its loop.
    LOG(Error) << "MainWindow::Create, no window, error " << ::GetLastError();
    return false;
  }
  web_window_->SetOwner(hwnd_);
  web_window_->SetPoster([this](std::function<void()> task) { return PostTask(std::move(task)); });
  web_window_->Create(login_url, title);
  created_ = true;
  const SkinUI::UISize size = manager_.GetInitSize();
  init_size_ = {size.cx, size.cy};
  if (!::IsWindow(hwnd_)) {
    LOG(Error) << "MainWindow::Create, the window went while its page window was made";
    return false;
  }
  // The icon waits for the windows' first paint: a timer's message comes
  // after every pending paint (and still comes for a window started hidden).
  ::SetTimer(hwnd_, kTrayTimerId, 0, nullptr);
  return true;
}

void MainWindow::InitWindow() {
  login_buttons_[0] = FindFirstNamed(manager_.GetRoot(), L"min");
  login_buttons_[1] = FindFirstNamed(manager_.GetRoot(), L"close");
  HideButtonsWithoutUrl();
  CenterWindow();
  ::SwitchToThisWindow(hwnd_, TRUE);
  web_window_->SetOwner(hwnd_);
}

void MainWindow::HideButtonsWithoutUrl() {
  struct Button {
    const wchar_t* name;
    std::wstring GameConfig::*url;
    const char* record;
  };
  static const Button kButtons[] = {
      {L"charge", &GameConfig::charge_url_format, "charge url is empty, hide charge btn"},
      {L"site", &GameConfig::site_url_format, "site url is empty, hide site btn"},
      {L"kefu", &GameConfig::kefu_page_url, "kefu url is empty, hide kefu btn"},
  };
  std::shared_ptr<GameConfig> config = Config();
  if (!config) return;
  int hidden_width = 0;
  for (const Button& b : kButtons) {
    if (!((*config).*b.url).empty()) continue;
    LOG(Debug) << b.record;
    CControlUI* button = manager_.FindControl(b.name);
    if (!button) continue;
    hidden_width += button->GetFixedWidth() + button->GetPadding().left;
    button->SetVisible(false);
  }
  if (CControlUI* bar = manager_.FindControl(L"top_right")) bar->SetFixedWidth(bar->GetFixedWidth() - hidden_width);
}

// ---- Page states ----

void MainWindow::Maximize() {
  if (ToUiThread([this] { Maximize(); })) return;
  SetVisible(manager_, L"max", false);
  SetVisible(manager_, L"restore", true);
  ::ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
}

void MainWindow::Restore() {
  if (ToUiThread([this] { Restore(); })) return;
  SetVisible(manager_, L"max", true);
  SetVisible(manager_, L"restore", false);
  ::ShowWindow(hwnd_, SW_RESTORE);
}

void MainWindow::SwitchPageStatus(const std::wstring& page) {
  if (ToUiThread([this, page] { SwitchPageStatus(page); })) return;
  MainControl* control = MainControl::GetInstance();
  CControlUI* out_window = manager_.FindControl(L"out_window");
  if (page == L"main") {
    Restore();
    ResizeClient(init_size_.cx, init_size_.cy);
    SetVisible(manager_, L"play_wnd", false);
    SetVisible(manager_, L"main_wnd", true);
    CenterWindow();
    manager_.SetCaptionRect(SkinUI::UIRect{0, 0, 0, 711});
    if (out_window) out_window->SetBkColor(0);
    control->set_page_status(0);
  } else if (page == L"play") {
    if (std::shared_ptr<GameConfig> config = Config()) {
      utils::WriteRegText(HKEY_CURRENT_USER, config->game_key, L"LastRunTime", utils::GetNowText());
    }
    SetVisible(manager_, L"main_wnd", false);
    SetVisible(manager_, L"play_wnd", true);
    SetTransparent(-1);
    manager_.SetCaptionRect(SkinUI::UIRect{0, 0, 0, 32});
    if (out_window) out_window->SetBkColor(0xFF000000);
    control->set_page_status(1);
    Maximize();
  }
  // The new page loads behind the animation.
  SwitchPageStatus(1);
  PlaceWebWindow(true);
  if (page == L"main" || page == L"play") RaiseWebWindow();
}

void MainWindow::RaiseWebWindow() {
  if (ToUiThread([this] { RaiseWebWindow(); })) return;
  if (!WebWindowExists()) return;
  // The skin's transparent background makes the frame layered again at its
  // next paint, whatever SetTransparent did. Wine recreates a window whose
  // layered style changes, above every other window, the page included, and
  // only a real move of the page in the z-order restacks it; so the frame
  // paints now and the page is moved after. Windows keeps an owned window
  // above its owner throughout: there the page simply stays where it was.
  ::UpdateWindow(hwnd_);
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  ::SetWindowPos(web_window_->GetHWND(), HWND_BOTTOM, 0, 0, 0, 0, flags);
  ::SetWindowPos(web_window_->GetHWND(), HWND_TOP, 0, 0, 0, 0, flags);
  RaiseQuestion();
}

void MainWindow::RaiseQuestion() {
  if (!asking_) return;
  // The box is this window's own popup of the message box class.
  const std::wstring& box_class = AppNames::GetInstance()->message_box_class();
  for (HWND box = ::FindWindowExW(nullptr, nullptr, box_class.c_str(), nullptr); box;
       box = ::FindWindowExW(nullptr, box, box_class.c_str(), nullptr)) {
    if (::GetWindow(box, GW_OWNER) != hwnd_) continue;
    ::SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetActiveWindow(box);
    return;
  }
}

void MainWindow::SwitchPageStatus(int loading) {
  if (ToUiThread([this, loading] { SwitchPageStatus(loading); })) return;
  if (!web_window_) return;
  LOG(Error) << "MainWindow::SwitchPageStatus " << loading;
  web_window_->ShowLoading(loading != 0);
}

// ---- The web window's place ----

void MainWindow::PlaceWebWindow(bool show) {
  if (ToUiThread([this, show] { PlaceWebWindow(show); })) return;
  Place(show, ::IsWindowVisible(hwnd_) && !::IsIconic(hwnd_));
}

void MainWindow::Place(bool show, bool main_showing) {
  if (!WebWindowExists() || ::IsIconic(hwnd_)) return;
  HWND web = web_window_->GetHWND();
  RECT rc;
  ::GetWindowRect(hwnd_, &rc);
  const bool play = OnPlayPage();
  CControlUI* placeholder = manager_.FindControl(play ? L"play_browser_page" : L"main_browser_page");
  if (play && placeholder) {
    wchar_t text[64];
    std::swprintf(text, std::size(text), L"%f", static_cast<double>(rc.bottom - rc.top));
    placeholder->SetAttribute(L"height", text);
    std::swprintf(text, std::size(text), L"%f", static_cast<double>(rc.right - rc.left));
    placeholder->SetAttribute(L"width", text);
  }
  if (!placeholder || !placeholder->IsVisible()) return;
  if (!show) {
    ::ShowWindow(web, SW_HIDE);
    return;
  }
  const SkinUI::UIRect& padding = placeholder->GetPadding();
  int x = rc.left + padding.left;
  int y = rc.top + padding.top;
  int width = placeholder->GetFixedWidth();
  int height = placeholder->GetFixedHeight();
  if (play) {
    // Inside the play page's 2-pixel border, below its title bar.
    x += 3;
    width -= 6;
    height -= 36;
  }
  ::SetWindowPos(web, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The page follows the window back after a hide (tray, another process's
  // show message), but never shows on its own while the frame is hidden.
  if (main_showing && !::IsWindowVisible(web)) ::ShowWindow(web, SW_SHOWNA);
  ::UpdateWindow(web);
  ::SetFocus(web);
}

// ---- Buttons ----

void MainWindow::OpenConfiguredUrl(std::wstring GameConfig::*field, const char* method) {
  std::shared_ptr<GameConfig> config = Config();
  if (!config) {
    LOG(Error) << "MainWindow::" << method << " failed.";
    return;
  }
  const std::wstring& url = (*config).*field;
  LOG(Debug) << "MainWindow::" << method << ":" << url;
  if (!url.empty()) utils::OpenUrlInBrowser(url);
}

void MainWindow::DoCharge() { OpenConfiguredUrl(&GameConfig::charge_url_format, "DoCharge"); }
void MainWindow::DoSite() { OpenConfiguredUrl(&GameConfig::site_url_format, "DoSite"); }
void MainWindow::DoShouye() { OpenConfiguredUrl(&GameConfig::index_page_url, "DoShouye"); }
void MainWindow::DoKefu() { OpenConfiguredUrl(&GameConfig::kefu_page_url, "DoKefu"); }

void MainWindow::Notify(SkinUI::TUINotify& msg) {
  if (msg.sender && (_wcsicmp(msg.type.c_str(), L"click") == 0 || _wcsicmp(msg.type.c_str(), L"link") == 0)) {
    const std::wstring& name = msg.sender->GetName();
    if (name == L"close") {
      PostMessage(WM_CLOSE);
    } else if (name == L"min") {
      ::ShowWindow(hwnd_, SW_MINIMIZE);
    } else if (name == L"max") {
      Maximize();
    } else if (name == L"restore") {
      Restore();
    } else if (name == L"tray") {
      ::ShowWindow(hwnd_, SW_HIDE);  // the page follows through WM_SHOWWINDOW
    } else if (name == L"kefu") {
      DoKefu();
    } else if (name == L"shouye") {
      DoShouye();
    } else if (name == L"charge") {
      DoCharge();
    } else if (name == L"site") {
      DoSite();
    }
  }
  WindowImplBase::Notify(msg);
}

// ---- Closing ----

int MainWindow::AskBeforeLeaving() {
  auto* box = new CMessageBox(GetSkinArchiveName());
  box->SetText(L"确定要退出当前正在玩的游戏吗？", L"提示");
  box->SetStyle(2, 1, 0);
  // While it is open the page hands its activation on to the box (see
  // RaiseQuestion), so the box is never left behind the page.
  asking_ = true;
  const int result = box->ShowModal(hwnd_, false);
  asking_ = false;
  return result;
}

void MainWindow::OnClose() {
  // A second close while the question is open is the same question.
  if (asking_) return;
  if (OnPlayPage()) {
    const int result = AskBeforeLeaving();
    // Closes that came while the question was open win over its answer.
    if (end_after_question_) {
      end_after_question_ = false;
      if (web_window_) web_window_->CloseAndReport();  // deletes this object
      return;
    }
    if (close_after_question_) {
      close_after_question_ = false;
      FinishClose();
      return;
    }
    if (result == 1 || result == 2) return;  // "取消" or the box's own close
    std::shared_ptr<GameConfig> config = Config();
    if (config && config->exit_when_close_playwnd == 0) {
      SwitchPageStatus(std::wstring(L"main"));
      if (web_window_) web_window_->LoadUrl(login_url_);
      return;
    }
    close_requested_ = true;
    FinishClose();
    return;
  }
  MainControl* control = MainControl::GetInstance();
  if (WebWindowExists() && control->web_ready() && web_window_->IsPageReady()) {
    web_window_->HandleCloseRequest();
    LOG(Error) << "OnClose::DoClose";
    return;
  }
  LOG(Error) << "OnClose::Destroy";
  close_requested_ = true;
  FinishClose();
}

void MainWindow::FinishClose() {
  if (ToUiThread([this] { FinishClose(); })) return;
  if (!close_requested_) return;
  if (asking_) {
    close_after_question_ = true;
    return;
  }
  if (MainControl::GetInstance()->HasTrayIcon()) {
    // The client lives on behind the blinking tray icon until it is clicked.
    ::ShowWindow(hwnd_, SW_HIDE);
    tray_retired_ = true;
    ::KillTimer(hwnd_, kTrayTimerId);
    RemoveTrayIcon(hwnd_);
    return;
  }
  telemetry::ReportEvent(L"close_game");
  RemoveTrayIcon(hwnd_);
  // Deletes this object.
  ::DestroyWindow(hwnd_);
}

// ---- Tray icon ----

std::wstring MainWindow::TrayTip(const std::wstring& tip) {
  if (tip.size() <= kTrayTipChars) return tip;
  size_t n = kTrayTipChars;
  if (IS_HIGH_SURROGATE(tip[n - 1])) --n;
  return tip.substr(0, n);
}

void MainWindow::AddTrayIcon() {
  if (tray_added_ || tray_retired_) return;
  tray_message_ = ::RegisterWindowMessageW(AppNames::GetInstance()->tray_message_name().c_str());
  tray_icon_.Reset(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayIconResource),
                                                   IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                   ::GetSystemMetrics(SM_CYSMICON), 0)));
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = tray_message_;
  data.hIcon = tray_icon_.Get();
  std::shared_ptr<GameConfig> config = Config();
  const std::wstring tip = TrayTip(config ? config->tray_icon_tip : std::wstring());
  tip.copy(data.szTip, std::size(data.szTip) - 1);
  tray_added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void MainWindow::RemoveTrayIcon(HWND window) {
  if (!tray_added_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kTrayIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  tray_added_ = false;
}

void MainWindow::OnTrayMessage(LPARAM lparam) {
  const UINT mouse = LOWORD(lparam);
  if (mouse != WM_LBUTTONUP && mouse != WM_LBUTTONDBLCLK) return;
  const DWORD now = ::GetTickCount();
  if (tray_clicked_ && now - last_tray_click_ < kTrayClickMs) return;
  tray_clicked_ = true;
  last_tray_click_ = now;
  if (!::IsWindowVisible(hwnd_) && web_window_) {
    web_window_->ShowWeb(true);
    ::SetFocus(web_window_->GetHWND());
  }
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
}

// ---- Posted tasks ----

bool MainWindow::PostTask(std::function<void()> task) {
  if (!task || !::IsWindow(hwnd_)) return false;
  auto* copy = new std::function<void()>(std::move(task));
  {
    std::lock_guard<std::mutex> guard(tasks_lock_);
    pending_tasks_.insert(copy);
  }
  if (::PostMessageW(hwnd_, kPostedTaskMessage, reinterpret_cast<WPARAM>(copy), 0)) return true;
  std::lock_guard<std::mutex> guard(tasks_lock_);
  pending_tasks_.erase(copy);
  delete copy;
  return false;
}

void MainWindow::RunPostedTask(WPARAM wparam) {
  auto* task = reinterpret_cast<std::function<void()>*>(wparam);
  {
    std::lock_guard<std::mutex> guard(tasks_lock_);
    if (pending_tasks_.erase(task) == 0) return;  // not one of ours
  }
  // The task may destroy the window and this object: nothing of it is
  // touched afterwards.
  (*task)();
  delete task;
}

// ---- Caption drag ----

void MainWindow::BeginCaptionDrag() {
  if (dragging_) return;
  saved_drag_full_ = FALSE;
  ::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &saved_drag_full_, 0);
  // Moving the layered frame and its page window live would redraw both on
  // every step.
  if (saved_drag_full_) ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
  dragging_ = true;
}

void MainWindow::EndCaptionDrag() {
  if (!dragging_) return;
  dragging_ = false;
  if (saved_drag_full_) ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

// ---- Messages ----

LRESULT MainWindow::OnNcHitTest(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  const LRESULT hit = WindowImplBase::OnNcHitTest(msg, wparam, lparam, handled);
  if (OnPlayPage() || hit != HTCLIENT) return hit;
  // The whole login frame drags the window, except its two buttons.
  POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::ScreenToClient(hwnd_, &p);
  for (CControlUI* button : login_buttons_) {
    if (button && button->IsVisible() && ::PtInRect(&button->GetPos(), p)) return HTCLIENT;
  }
  return HTCAPTION;
}

LRESULT MainWindow::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (tray_message_ != 0 && msg == tray_message_) {
    OnTrayMessage(lparam);
    return 0;
  }
  switch (msg) {
    case WM_MOVE:
      PlaceWebWindow(::IsWindowVisible(hwnd_) != FALSE);
      break;
    case WM_SHOWWINDOW:
      if (wparam) ::SetForegroundWindow(hwnd_);
      Place(wparam != 0, wparam != 0);
      break;
    case WM_SIZE:
      if (created_ && WebWindowExists()) PlaceWebWindow(true);
      break;
    case WM_WINDOWPOSCHANGING:
      if (WebWindowExists()) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        pos->flags &= ~SWP_NOZORDER;
        pos->hwndInsertAfter = web_window_->GetHWND();
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (manager_.GetRoot()) {
        const bool zoomed = ::IsZoomed(hwnd_) != FALSE;
        SetVisible(manager_, L"restore", zoomed);
        SetVisible(manager_, L"max", !zoomed);
      }
      break;
    case WM_NCLBUTTONDOWN: {
      if (WebWindowExists()) ::SetFocus(web_window_->GetHWND());
      if (wparam != HTCAPTION) break;
      BeginCaptionDrag();
      // The system's move loop runs inside: the drag is over when it returns.
      const LRESULT result = WindowImplBase::HandleMessage(msg, wparam, lparam);
      EndCaptionDrag();
      return result;
    }
    case WM_NCMOUSEMOVE:
      EndCaptionDrag();
      break;
    case WM_NCLBUTTONDBLCLK:
      if (OnPlayPage()) ::IsZoomed(hwnd_) ? Restore() : Maximize();
      return 0;
    case WM_DESTROY:
      return 0;
    case WM_CLOSE:
      OnClose();  // may have destroyed the window and this object
      return 0;
    case kSwitchToPlayMessage:
      SwitchPageStatus(std::wstring(L"play"));
      return 0;
    case kShowNormalMessage:
      ::ShowWindow(hwnd_, SW_SHOWNORMAL);
      return 0;
    case kPostedTaskMessage:
      RunPostedTask(wparam);
      return 0;
    case WM_TIMER:
      if (wparam != kTrayTimerId) break;
      ::KillTimer(hwnd_, kTrayTimerId);
      AddTrayIcon();
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void MainWindow::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  RemoveTrayIcon(hwnd);  // by the handle the window had
  EndCaptionDrag();
  {
    std::lock_guard<std::mutex> guard(tasks_lock_);
    for (std::function<void()>* task : pending_tasks_) delete task;
    pending_tasks_.clear();
  }
  ::PostQuitMessage(0);
  // However the client ends, the popup's icon goes with it.
  MainControl::GetInstance()->RemovePopTrayIcon();
  MainControl::GetInstance()->ForgetMainWindow(this);
  delete this;
}
