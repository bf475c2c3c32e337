// Uninstall mode: the user's confirmation, then the uninstall flow.
#include <windows.h>

#include "app/main_control.h"
#include "base/logging.h"
#include "base/string_util.h"
#include "install/inst_helper.h"

void MainControl::RunUninstall() {
  if (!config_ || !config_->IsValid()) return;
  // Paths built on an unresolved data folder point at the root of a drive.
  if (!InstallHelper::HasDataDir(*config_)) {
    LOG(Error) << "MainControl::RunUninstall, no data directory:" << config_->data_dir;
    return;
  }
  if (!command_line_->HasSwitch(L"S")) {
    const std::wstring text =
        base::StrPrintf(L"你确定要卸载%s\n失去更多游戏福利", config_->game_name.c_str());
    const std::wstring caption = base::StrPrintf(L"%s解除安装", config_->game_name.c_str());
    const int answer =
        ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
    // A box that could not be shown is no consent either, but unlike a No it
    // is worth a line: the user saw nothing happen.
    if (answer == 0) {
      LOG(Error) << "MainControl::RunUninstall, the question could not be shown, error "
                 << ::GetLastError();
    }
    if (answer != IDYES) return;
  }
  InstallHelper::Uninstall();
}
