// The uninstall flow: removing one game of the family, or handing over to the
// family's total uninstaller when it is the last one, then the farewell page.
// Runs on the main thread; every step logs what it did or failed to do.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

#include "app/app_names.h"
#include "app/game_config.h"
#include "app/main_control.h"
#include "base/logging.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "game_build.h"
#include "install/inst_helper.h"
#include "install/install_rules.h"
#include "install/uninstall_rules.h"
#include "telemetry/product_info.h"
#include "telemetry/statistic.h"
#include "utils/utils.h"

namespace {

// The relaunched copy waits this long for the process that started it to
// end before it removes files that process may still hold.
constexpr DWORD kLauncherWaitMs = 30000;

// Lets open windows and the shell drop a removed shortcut or folder.
void NotifyShellOfRemoval() {
  ::PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 42, 0);
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
}

// The id of the process that started this one, or 0.
DWORD ParentProcessId() {
  base::ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

// A copy relaunched from the temp folder waits for the installed executable
// that started it: ending it instead could lose its last statistics report,
// and its file cannot be deleted while it runs.
void WaitForLauncher(const std::wstring& install_dir) {
  if (MainControl::GetInstance()->target_dir().empty()) return;
  const DWORD parent = ParentProcessId();
  if (parent == 0) return;
  base::ScopedKernelHandle process(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
  if (!process) return;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!::QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return;
  const std::wstring prefix = base::ToLowerW(install_dir + L"\\");
  if (base::ToLowerW(path).compare(0, prefix.size(), prefix) != 0) return;
  ::WaitForSingleObject(process.Get(), kLauncherWaitMs);
}

// Names that become a path below a known folder: an empty one or one that
// leaves the folder would take the folder itself (or more) with it.
bool IsPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/:") == std::wstring::npos;
}

struct FindTraits {
  using Handle = HANDLE;
  static Handle NullHandle() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};
using ScopedFind = base::ScopedHandle<FindTraits>;

struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

}  // namespace

bool InstallHelper::HasDataDir(const GameConfig& config) {
  return uninstall_rules::IsRootedBelowDrive(config.data_dir) &&
         config.install_dir == config.data_dir + L"\\" + config.game_id &&
         IsPlainName(config.game_id);
}

bool InstallHelper::Uninstall() {
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  const GameConfig& c = *config;
  if (!HasDataDir(c)) {
    LOG(Error) << "InstallHelper::Uninstall, no data directory, nothing removed:" << c.data_dir;
    return false;
  }
  telemetry::ReportEvent(L"uninstall_game");
  // The list alone is no proof: one that lost an id would hand every game of
  // the family to the total uninstaller.
  const std::vector<std::wstring> others = OtherInstalledGames(c);
  const bool last = IsOnlyOneGame(c.game_id);
  if (last && !others.empty()) {
    LOG(Error) << "InstallHelper::Uninstall, other games still installed, removing this one alone:"
               << others.front();
  }
  if (!(last && others.empty() && RunTotalUninstall())) {
    if (!utils::EnsureRunTempDir(c.game_id, MainControl::GetInstance()->command_line_text())) {
      return false;  // the copy in the temp folder does the removal
    }
    WaitForLauncher(c.install_dir);
    // The separator keeps games whose id merely begins with this one running.
    utils::KillRelatedProcess(c.install_dir + L"\\");
    RemoveRegInfo(c.game_key);
    RemoveFromInstallList(c.game_id, c.product_key);
    RepairInstallList(c.product_key, others);
    RemoveUninstItem(c.game_id);
    RemoveDesktopIcon(c.desk_link_name);
    RemoveStartMenu(c.game_name);
    RemoveInstalledDir(c.game_id, c.uninstall_name, c.install_dir);
  }
  return OpenUninstallPage();
}

bool InstallHelper::IsOnlyOneGame(const std::wstring& game_id) {
  if (game_id.empty()) return false;
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  const std::wstring list =
      utils::ReadRegText(HKEY_CURRENT_USER, config->product_key, L"InstalledGameIds");
  LOG(Info) << "Only one Game";
  return uninstall_rules::IsOnlyGame(list, game_id);
}

std::vector<std::wstring> InstallHelper::OtherInstalledGames(const GameConfig& config) {
  std::set<std::wstring, NoCaseLess> found;
  auto is_other = [&config](const std::wstring& id) {
    return IsPlainName(id) && _wcsicmp(id.c_str(), config.game_id.c_str()) != 0;
  };
  HKEY raw = nullptr;
  if (!config.product_key.empty() &&
      ::RegOpenKeyExW(HKEY_CURRENT_USER, config.product_key.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS) {
    base::ScopedRegKey key(raw);
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD chars = static_cast<DWORD>(std::size(name));
      if (::RegEnumKeyExW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::wstring id(name, chars);
      if (is_other(id)) found.insert(id);
    }
  }
  if (uninstall_rules::IsRootedBelowDrive(config.data_dir)) {
    WIN32_FIND_DATAW data = {};
    ScopedFind find(::FindFirstFileW((config.data_dir + L"\\*").c_str(), &data));
    for (bool more = find.IsValid(); more; more = ::FindNextFileW(find.Get(), &data) != FALSE) {
      const std::wstring id = data.cFileName;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !is_other(id)) continue;
      const std::wstring dir = config.data_dir + L"\\" + id + L"\\" + id;
      if (utils::PathExists(dir + L".exe") || utils::PathExists(dir + L".json")) found.insert(id);
    }
  }
  return std::vector<std::wstring>(found.begin(), found.end());
}

bool InstallHelper::RepairInstallList(const std::wstring& product_key, const std::vector<std::wstring>& others) {
  if (product_key.empty() || others.empty()) return true;
  const std::wstring list = utils::ReadRegText(HKEY_CURRENT_USER, product_key, L"InstalledGameIds");
  const std::wstring repaired = uninstall_rules::AddGamesToList(list, others);
  if (repaired == list) return true;
  LOG(Error) << "InstallHelper::RepairInstallList, games missing from the list:" << repaired;
  return utils::WriteRegText(HKEY_CURRENT_USER, product_key, L"InstalledGameIds", repaired);
}

bool InstallHelper::RunTotalUninstall() {
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  const std::wstring path = config->utils_dir + L"\\Uninst.exe";
  if (!utils::FileExists(path)) return false;
  LOG(Info) << "RunTotalUninstall";
  // The family's folders are about to go: neither the total uninstaller nor
  // the browser started after it may inherit one as its working folder.
  ::SetCurrentDirectoryW(utils::GetTempSubPath(L"", false).c_str());
  // Checked as it starts: it runs with the user's rights and removes files.
  if (!StartVerifiedProgram(path, L" /silence /no_pop", SW_HIDE)) {
    LOG(Error) << "InstallHelper::RunTotalUninstall, not started (publisher check or shell): " << path;
    return false;
  }
  return true;
}

bool InstallHelper::RemoveRegInfo(const std::wstring& game_key) {
  LOG(Debug) << "RemoveRegInfo" << game_key;
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  // A malformed name could take the product key of every game with it.
  if (!install_rules::IsGameKey(config->product_key, game_key, config->game_id)) {
    LOG(Error) << "InstallHelper::RemoveRegInfo, refusing to delete key:" << game_key;
    return true;
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, game_key.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, game_key.c_str());
  return true;
}

bool InstallHelper::RemoveFromInstallList(const std::wstring& game_id,
                                          const std::wstring& product_key) {
  LOG(Debug) << "RemoveFromInstallList";
  const std::wstring list =
      product_key.empty() ? std::wstring()
                          : utils::ReadRegText(HKEY_CURRENT_USER, product_key, L"InstalledGameIds");
  const std::wstring updated = uninstall_rules::RemoveGameFromList(list, game_id);
  if (!product_key.empty()) {
    utils::WriteRegText(HKEY_CURRENT_USER, product_key, L"InstalledGameIds", updated);
  }
  return true;
}

bool InstallHelper::RemoveUninstItem(const std::wstring& game_id) {
  if (IsPlainName(game_id)) {
    const std::wstring key =
        install_rules::UninstallKey(AppNames::GetInstance()->family_name(), game_id);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  LOG(Debug) << "RemoveUninstItem";
  return true;
}

bool InstallHelper::RemoveDesktopIcon(const std::wstring& name) {
  const std::wstring link = utils::GetDesktopPath(name + L".lnk", false);
  if (!IsPlainName(name) || link.empty() || !utils::PathExists(link)) return true;
  LOG(Debug) << "RemoveDesktopIcon, delete: " << link;
  utils::DeleteFileOrDefer(link);
  if (utils::PathExists(link)) {
    LOG(Debug) << " RemoveDesktopIcon, failed delete" << link;
    return false;
  }
  NotifyShellOfRemoval();
  return true;
}

bool InstallHelper::RemoveStartMenu(const std::wstring& name) {
  // An empty name would be the whole programs folder.
  if (!IsPlainName(name)) return true;
  const std::wstring folder = utils::GetProgramsPath(name, false);
  if (folder.empty() || !utils::DirectoryExists(folder)) return true;
  LOG(Debug) << "RemoveStartMenu, delete " << folder;
  utils::DeleteDirectoryTree(folder);
  if (utils::PathExists(folder)) {
    LOG(Error) << "RemoveStartMenu, failed delete: " << folder;
    return false;
  }
  NotifyShellOfRemoval();
  return true;
}

bool InstallHelper::RemoveInstalledDir(const std::wstring& game_id,
                                       const std::wstring& uninstall_name,
                                       const std::wstring& install_dir) {
  LOG(Debug) << "RemoveInstalledDir";
  if (install_dir.size() <= 7 || !utils::DirectoryExists(install_dir)) return true;
  LOG(Debug) << "_RemoveInstalledDir, delete: " << install_dir;
  const DWORD attributes = ::GetFileAttributesW(install_dir.c_str());
  ::SetFileAttributesW(install_dir.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  for (const std::wstring& name : uninstall_rules::GameFileNames(game_id)) {
    utils::DeleteFileOrDefer(install_dir + L"\\" + name);
  }
  if (!uninstall_name.empty()) {
    utils::DeleteFileOrDefer(install_dir + L"\\" + uninstall_name + L".lnk");
  }
  // Only an empty directory goes: what else the user keeps there stays.
  ::RemoveDirectoryW(install_dir.c_str());
  if (utils::PathExists(install_dir)) {
    LOG(Error) << "RemoveInstalledDir, failed delete: " << install_dir;
    return false;
  }
  return true;
}

bool InstallHelper::OpenUninstallPage() {
  std::shared_ptr<GameConfig> config = MainControl::GetInstance()->config();
  const std::wstring& page = config->uninst_open_url;
  if (page.empty()) {
    LOG(Info) << "uninst_open_url_ is empty";
    return true;
  }
  LOG(Debug) << "OpenUninstallPage";
  std::wstring url;
  if (page != uninstall_rules::kRandomPage) {
    url = uninstall_rules::FarewellUrl(page, config->from);
  } else {
    const int n = utils::RandomInRange(0, 3);
    LOG(Debug) << "OpenUninstallPage, randomNum = " << n;
    url = uninstall_rules::FarewellTable(game_build::kDispenseHost)[uninstall_rules::ClampFarewellRow(n)];
  }
  LOG(Info) << "uninst_open_url_ open url" << url;
  ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
  return true;
}
