// The application controller: one per process. Parses the command line,
// builds the game configuration and runs one of the three modes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/command_line.h"
#include "app/game_config.h"

class MainWindow;
class PopTray;
namespace Json {
class Value;
}
namespace base {
class SingleThreadTaskRunner;
}

class MainControl {
 public:
  // Created by the first caller; safe from any thread. The exit scope of the
  // entry point deletes the instance.
  static MainControl* GetInstance();

  // Runs the process for |text| (the arguments without the program path; null
  // means the process's own command line). Returns 1.
  int Run(const wchar_t* text);

  std::shared_ptr<GameConfig> config() const { return config_; }
  std::shared_ptr<CCommandLine> command_line() const { return command_line_; }
  const std::wstring& command_line_text() const { return command_line_text_; }
  const std::wstring& last_run_time() const { return last_run_time_; }
  const std::wstring& target_dir() const { return target_dir_; }
  int launched_by_installer() const { return launched_by_installer_; }
  MainWindow* main_window() const { return main_window_; }
  // Called by the main window just before it deletes itself, so that page
  // commands still queued on its web window's workers find no window.
  void ForgetMainWindow(MainWindow* window) { main_window_.compare_exchange_strong(window, nullptr); }
  // The play flag: 1 while the main window shows the play page.
  int page_status() const { return page_status_; }
  void set_page_status(int status) { page_status_ = status; }
  // Set when the login page reported itself ready ("WebReady").
  int web_ready() const { return web_ready_; }
  void set_web_ready(int ready) { web_ready_ = ready; }
  // What the page last stored with "SetTimestamp"; "-1" until then. Page
  // commands write it from other threads, hence the copy.
  std::wstring timestamp_flag() const;
  std::shared_ptr<base::SingleThreadTaskRunner> ui_task_runner() const { return ui_task_runner_; }
  // True while the tray popup exists and its icon is in the notification
  // area; closing the main window then leaves the client behind the popup.
  bool HasTrayIcon() const;
  // Takes the popup's icon out of the notification area, when one shows.
  void RemovePopTrayIcon();
  void set_pop_tray(PopTray* tray) { pop_tray_ = tray; }

  // kNone: nothing may run (no data directory to install into or to find an
  // installation in).
  enum class RunMode { kInstall, kUninstall, kClient, kNone };

  // Steps of Run, public so that each can be exercised on its own.
  // Stores |text| and parses it (the process's command line when null).
  void SetCommandLine(const wchar_t* text);
  // Builds a fresh configuration from resources, registry, switches and
  // paths, and reads the previous "LastRunTime".
  void InitConfig();
  // Applies the "pid", "subpid", "from", "install_launch", "target_dir" and
  // "disable_tray" switches to the configuration.
  void ParseCommandLine();
  // The mode decision: install when no usable installation exists (and no
  // uninstall is asked for) or the running executable is newer than the
  // installed one; else uninstall for the "uninstall" switch; else client.
  // Loads the installed configuration into config() on the way. kNone, with
  // an Error record, when the data directory could not be resolved.
  RunMode ChooseRunMode();

  // Reads the installed configuration into |config| and checks that the
  // installation is usable (skin package, engine library, engine runtime).
  // Every failed check writes one Error record; false selects install mode.
  bool LoadInstalledConfig(GameConfig& config);
  // True (and an Info record) when the running executable's file version is
  // newer than the installed executable's; a missing file reads as 0.0.0.0.
  bool NeedUpdate();

  // The three modes. Each runs on the main thread and returns when its work
  // is done; RunInstall reports whether every install step succeeded.
  bool RunInstall();
  void RunUninstall();
  void RunClient();

  // Client mode steps.
  bool CreateMainWindow();
  // Appends the login parameters to |url| in place.
  void BuildLoginUrl(std::wstring& url);
  bool IsHiddenStartUrl();
  // False without a main window; 0 hides it and its web window.
  bool ShowMainWindow(int show_command);
  // Whether |url| (null allowed) is the play page's address; logged.
  bool IsPlayUrl(const wchar_t* url);

  // The page command layer: runs the command in args[0] and sets |reply|.
  // Called on the engine's thread and on pool workers, several at once.
  void OnBaseWebEvent(MainWindow* window, const wchar_t** args, int count, std::wstring& reply);
  static bool ParseJSArg(const wchar_t** args, int count, std::string& command, Json::Value& data);
  void AppEnviorment(std::wstring& reply);
  void SetCookies(const Json::Value& data, std::wstring& reply);
  void _InvokeWriteReg(const Json::Value& data, std::wstring& reply);
  void SetTimestampFlag(const Json::Value& data, std::wstring& reply);
  void GetCmdValue(const Json::Value& data, std::wstring& reply);

 private:
  MainControl();
  ~MainControl();
  static void DeleteInstance(void* instance);

  std::wstring target_dir_;
  std::shared_ptr<GameConfig> config_;
  std::shared_ptr<CCommandLine> command_line_;
  std::wstring command_line_text_;
  std::wstring last_run_time_;
  int launched_by_installer_ = 0;
  std::atomic<int> page_status_{0};
  std::atomic<int> web_ready_{0};
  mutable std::mutex timestamp_lock_;
  std::wstring timestamp_flag_ = L"-1";
  PopTray* pop_tray_ = nullptr;
  std::atomic<MainWindow*> main_window_{nullptr};
  std::shared_ptr<base::SingleThreadTaskRunner> ui_task_runner_;
};
