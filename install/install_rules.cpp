/*
 * Makes the installer's choices from the arguments and constant tables alone: no function touches
 * a file, the registry or shared state, so acting on the answer is left to the caller.
 * ChooseKernel supplies the names the install paths are built from, IsUsableDataDir gates the run
 * before anything is written, and TranslateRuntimeStatus turns the helper's number into log text,
 * event and verdict.
 */
#include "install/install_rules.h"

namespace install_rules {

bool AddGameToList(const std::wstring& list, const std::wstring& game_id, std::wstring* out) {
  // The enclosing semicolons make only whole ids match: "abc" is not found in ";kzr;abcd;".
  const std::wstring token = L";" + game_id + L";";
  if (list.find(token) != std::wstring::npos) return false;
  *out = list.empty() ? token : list + game_id + L";";
  return true;
}

RuntimeOutcome TranslateRuntimeStatus(int status) {
  switch (status) {
    case 1:
      return {"InstallFiles, InstallCefRes: cef exist", L"cef_exist", true};
    case 3:
      return {"InstallFiles, InstallCefRes: cefres exist", L"cef_dll_exist", true};
    case 4:
      return {"InstallFiles, CInstallres::downloadsuccess", L"res_down_success", true};
    // InstallCefRes starts from 0, so a helper that is missing, does not load or lacks an export
    // ends here too.
    case 0:
      return {"InstallFiles, CInstallres::download() failed", L"qv_show_overtime", false};
    default:
      return {"InstallFiles, InstallCefRes: res_copy_success", L"res_copy_success", true};
  }
}

const Kernel& ChooseKernel(bool new_kernel) {
  // Static, so the returned reference stays valid after the call.
  static constexpr Kernel kNew = {L"quarvel", L"3.3497.1841.0", L"cef69", L"CefRes69.dll"};
  static constexpr Kernel kOld = {L"radiro", L"3.2623.1401.0", L"cef", L"CefRes.dll"};
  return new_kernel ? kNew : kOld;
}

std::wstring UninstallKey(const std::wstring& family, const std::wstring& game_id) {
  return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + family + L"_" + game_id;
}

std::wstring UninstallCommand(const std::wstring& exe_path) {
  return L"\"" + exe_path + L"\" /uninstall /from=uninst";
}

bool IsGameKey(const std::wstring& product_key, const std::wstring& game_key,
               const std::wstring& game_id) {
  if (product_key.empty() || game_id.empty()) return false;
  // Otherwise the id "a\b" under the key "P" would accept the deeper key "P\a\b".
  if (game_id.find(L'\\') != std::wstring::npos) return false;
  return game_key == product_key + L"\\" + game_id;
}

bool IsUsableDataDir(const std::wstring& dir) {
  if (dir.size() >= 3 && dir[1] == L':' && dir[2] == L'\\') {
    const wchar_t drive = dir[0];
    return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  }
  // "\\server\share": a server name, then a share name.
  if (dir.size() < 5 || dir.compare(0, 2, L"\\\\") != 0) return false;
  // "\\srv\data" gives share 5 and passes; "\\srv\" ends at that separator and fails.
  const size_t share = dir.find(L'\\', 2);
  return share != std::wstring::npos && share > 2 && share + 1 < dir.size() &&
         dir[share + 1] != L'\\';
}

}  // namespace install_rules
