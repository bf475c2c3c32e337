// The install side of the application: reading the packaged configuration
// and the checks shared with the run-mode decision.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct GameConfig;

class InstallHelper {
 public:
  // Loads the packaged configuration (resource "FILERES" 202 of the running
  // executable) into |config|. Each failure is logged and the read goes on
  // with what it has, so the result is always true.
  static bool GetGameConfigFromLocal(GameConfig& config);
  // The same read from the resources of |module|.
  static bool GetGameConfigFromModule(HMODULE module, GameConfig& config);

  // True when |file_name| is present in one of the two kernel directories of
  // the engine runtime, |utils_dir| + "\cef" or |utils_dir| + "\cef69".
  static bool IsInKernelDir(const std::wstring& utils_dir, const std::wstring& file_name);

  // Obtaining 7z.dll (install/ensure_7z.cpp): true when the "Utils" folder
  // has it (already, from the full package's zip, from a sibling product or by
  // download) and it is loaded. Every candidate must pass VerifyPublisher
  // before it is loaded; one that fails is deleted and the next source tried.
  static bool Ensure7zDll(const GameConfig& config);
  // Copies it from the install folder of another product of the family into
  // |utils_dir|; false when none is registered or has it.
  static bool Copy7zfromProduct(const std::wstring& utils_dir);
  // Downloads it from the packaged game's file host into |utils_dir|.
  static bool download7z(const std::wstring& utils_dir);

  // The install flow (install/install_files.cpp, install/install_entries.cpp).
  // Each step reads the configuration of MainControl, runs on the main thread
  // with COM initialised, logs its failures and reports its statistics.
  //
  // Unpacks the resource packages into the data directory and puts every file
  // in place; the temporary files there are removed whatever the outcome.
  static bool InstallFiles();
  // CefHelper.dll and WebView.dll into the "Utils" folder (unless signed
  // copies are there), then the engine runtime when no kernel folder has it.
  static bool ExtractWebViewAndCefRes();
  // Lets the runtime installer at |helper_path| place the engine runtime;
  // true when the runtime is usable afterwards.
  static bool InstallCefRes(const std::wstring& helper_path);
  // Deletes the game key and writes it anew. False only for a malformed key
  // name, which is never deleted.
  static bool AddRegInfo();
  // Adds the game to "InstalledGameIds"; a listed game changes nothing.
  static bool AddToGameList();
  static bool AddUninstallItem();
  static bool AddStartMenu();
  // False when the display name is empty or the exe or icon is missing.
  static bool AddDeskIcon();
  // Starts the installed copy with " /install_launch" when the command line
  // has "run_at_succ" or the configuration says exactly "yes", unless this
  // process is itself such a copy.
  static void RunAppGame();

  // The completion mark: the value "InstallComplete" in the game key, written
  // as the last step of a successful install and removed at the start of
  // every install. Without it an installation counts as unusable, so a start
  // after an interrupted install installs again and repairs it.
  static bool MarkInstallComplete(const GameConfig& config);
  static void ClearInstallComplete(const GameConfig& config);
  static bool IsInstallComplete(const GameConfig& config);

  // The uninstall flow (install/uninstall.cpp), on the main thread.
  //
  // Reports "uninstall_game", hands over to the family's total uninstaller
  // when this game is the last one, else relaunches from the temp folder (the
  // copy does the rest) and removes the game's processes, keys, list entry,
  // uninstall entry, shortcuts and files; then opens the farewell page. False
  // when the copy took over, or nothing was done for want of a data directory.
  static bool Uninstall();
  // True when the configuration's paths lie in a resolved data directory.
  static bool HasDataDir(const GameConfig& config);
  // True when "InstalledGameIds" is exactly ";<game_id>;".
  static bool IsOnlyOneGame(const std::wstring& game_id);
  // The family's other games that are still installed, whatever the list
  // says: keys under the product key and folders of the data directory
  // holding their "<id>.exe" or "<id>.json" (sorted, letter case as found).
  static std::vector<std::wstring> OtherInstalledGames(const GameConfig& config);
  // Adds to the list every game of |others| it lost.
  static bool RepairInstallList(const std::wstring& product_key, const std::vector<std::wstring>& others);
  // Starts "Uninst.exe" of the "Utils" folder with " /silence /no_pop".
  static bool RunTotalUninstall();
  static bool RemoveRegInfo(const std::wstring& game_key);
  static bool RemoveFromInstallList(const std::wstring& game_id, const std::wstring& product_key);
  static bool RemoveUninstItem(const std::wstring& game_id);
  // False when the shortcut or folder is still there afterwards.
  static bool RemoveDesktopIcon(const std::wstring& name);
  static bool RemoveStartMenu(const std::wstring& name);
  // Removes the game's own files, then the directory when nothing else is in
  // it; false when the directory is still there.
  static bool RemoveInstalledDir(const std::wstring& game_id, const std::wstring& uninstall_name,
                                 const std::wstring& install_dir);
  static bool OpenUninstallPage();
};
