// Client mode: make sure the installed copy runs, record the start, build the
// login address, create the main window with the page command handler, show
// the tray popup after an install, and run the UI loop until the main window
// ends it.
#include <windows.h>

#include <ctime>
#include <memory>
#include <new>

#include "app/login_url.h"
#include "app/main_control.h"
#include "base/logging.h"
#include "base/task_loop.h"
#include "telemetry/statistic.h"
#include "ui/main_window.h"
#include "ui/pop_tray.h"
#include "ui/web_window.h"
#include "utils/utils.h"
#include "web/webview_library.h"

void MainControl::RunClient() {
  // Exact comparison: a start through a path that differs only in letter
  // case hands over to the installed copy as well.
  if (utils::GetModulePath() != config_->exe_path) {
    LOG(Info) << "MainControl::RunClient, starting the installed copy:" << config_->exe_path;
    utils::ShellRun(config_->exe_path, command_line_text_, SW_SHOWNORMAL, false);
    return;
  }
  telemetry::ReportEvent(L"main_show");
  // The page's engine is checked and loaded while the windows are made.
  ZovWebView::WebViewLibrary::LoadEarly();

  base::MessageLoop loop(base::MessageLoop::Type::kUI);
  base::RunLoop run(CMessageFilters::GetInstance());
  ui_task_runner_ = loop.task_runner();

  utils::WriteRegText(HKEY_CURRENT_USER, config_->game_key, L"LastRunTime", utils::GetNowText());

  // Without a window nothing would ever post the quit message.
  if (!CreateMainWindow()) {
    LOG(Error) << "MainControl::RunClient, main window not created, url:" << config_->login_url;
    return;
  }

  // Lives as long as the loop: its window and icon go with the client,
  // however the client ends.
  std::unique_ptr<PopTray> tray;
  if (command_line_->HasSwitch(L"install_launch") && !config_->pop_tray_url.empty()) {
    // The click runs inside the popup's own message handling; the close is
    // posted so that it runs after it, on the main window's queue.
    tray = std::make_unique<PopTray>([this] {
      if (MainWindow* window = main_window_) window->PostTask([window] { window->FinishClose(); });
    });
    pop_tray_ = tray.get();
    tray->Create(config_->pop_tray_url);
  }

  ShowMainWindow(IsHiddenStartUrl() ? SW_HIDE : SW_SHOWNORMAL);
  run.Run();
  pop_tray_ = nullptr;
}

bool MainControl::CreateMainWindow() {
  MainWindow* window = new (std::nothrow) MainWindow();
  if (!window) return false;
  main_window_ = window;
  if (WebWindow* web = window->web_window()) {
    // Reads main_window_ at each call: the page may outlive a window that
    // was never created.
    web->SetCommandHandler([this](const wchar_t** args, int count, std::wstring& reply) {
      OnBaseWebEvent(main_window_, args, count, reply);
    });
  }
  BuildLoginUrl(config_->login_url);
  if (window->Create(config_->login_url, config_->game_name)) return true;
  // A window that failed to come up may already have deleted itself.
  main_window_ = nullptr;
  return false;
}

void MainControl::BuildLoginUrl(std::wstring& url) {
  login_url::Params params;
  params.timestamp = static_cast<long long>(std::time(nullptr));
  params.channel = config_->channel;
  params.from = config_->from;
  params.mid = utils::GetMidText();
  params.version = utils::GetFileVersionText(utils::GetModulePath());
  params.last_run_time = last_run_time_;
  command_line_->GetSwitchValue(L"guid", params.guid);
  login_url::Append(url, params);
}

bool MainControl::IsHiddenStartUrl() { return login_url::IsHiddenStart(config_->login_url); }

bool MainControl::ShowMainWindow(int show_command) {
  MainWindow* window = main_window_;
  if (!window) return false;
  ::ShowWindow(window->GetHWND(), show_command);
  if (WebWindow* web = window->web_window()) web->ShowWeb(show_command != 0);
  // A frame shown for the first time becomes layered at its first paint,
  // and Wine then maps it above the page that was shown with it: after a
  // hidden start the page would sit unseen under the frame's empty hole.
  if (show_command != SW_HIDE) window->RaiseWebWindow();
  return true;
}
