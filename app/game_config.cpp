/*
 * Fills the game record in stages and moves its document to and from disk. String resources come
 * first, because game_id is part of the registry key; registry values and command-line overrides
 * follow, and DerivePaths then completes the attribution and builds the paths from the names
 * AppNames already holds. Only after that can FromJsonFile yield a valid record or SaveToFile know
 * its target.
 */
#include "app/game_config.h"

#include <json/json.h>

#include <new>

#include "app/app_names.h"
#include "app/config_document.h"
#include "app/main_control.h"
#include "app/resource_ids.h"
#include "base/app_module.h"
#include "base/logging.h"
#include "base/scoped_handle.h"
#include "utils/utils.h"

namespace {

// Prefix of the uninstall entry's name: "卸载" ("uninstall").
constexpr wchar_t kUninstallPrefix[] = L"\u5378\u8f7d";

// The whole file, opened for reading while others may read or delete it.
bool ReadInstalledFile(const std::wstring& path, std::string* bytes) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // Writing is not shared, so the open fails while another handle has the file open for writing,
  // and a half-written document is not read.
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  // Staying below 4 GiB lets the size fit the DWORD that ReadFile takes.
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart >= 0x100000000LL) {
    return false;
  }
  const DWORD length = static_cast<DWORD>(size.QuadPart);
  std::string content;
  try {
    content.resize(length);
  } catch (const std::bad_alloc&) {
    return false;  // far beyond any configuration; a 32-bit process may not hold it
  }
  DWORD read = 0;
  // An empty file skips the read and succeeds with empty text; a short read counts as failure. The
  // caller's string changes only on success.
  if (length > 0 && (!::ReadFile(file.Get(), content.data(), length, &read, nullptr) ||
                     read != length)) {
    return false;
  }
  *bytes = std::move(content);
  return true;
}

}  // namespace

void GameConfig::LoadStringResources() {
  game_id = base::LoadResourceString(IDS_GAME_ID);
  game_name = base::LoadResourceString(IDS_GAME_NAME);
  pid = base::LoadResourceString(IDS_DEFAULT_PID);
}

void GameConfig::LoadRegistryValues() {
  // Registry value names compare without regard to case, so the installer's
  // "PID", "Channel" and "From" are found here.
  const std::wstring key = AppNames::GetInstance()->product_key() + L"\\" + game_id;
  pid = utils::ReadRegText(HKEY_CURRENT_USER, key, L"pid", pid);
  channel = utils::ReadRegText(HKEY_CURRENT_USER, key, L"channel");
  from = utils::ReadRegText(HKEY_CURRENT_USER, key, L"from");
}

void GameConfig::DerivePaths() {
  // The order matters, as from falls back to the completed channel: with only pid "p1" set, both
  // become "p1".
  if (channel.empty()) channel = pid;
  if (from.empty()) from = channel;
  const AppNames* names = AppNames::GetInstance();
  data_dir = names->data_dir();
  install_dir = data_dir + L"\\" + game_id;
  // Utils and cef_cache lie beside the game's own directory, so games of one family share them.
  // For game_id "g1" the document is g1\g1.json under data_dir.
  utils_dir = data_dir + L"\\Utils";
  info_path = install_dir + L"\\" + game_id + L".json";
  exe_path = install_dir + L"\\" + game_id + L".exe";
  ico_path = install_dir + L"\\" + game_id + L".ico";
  ui_path = install_dir + L"\\" + game_id + L".ui";
  cef_cache_dir = data_dir + L"\\cef_cache";
  product_key = names->product_key();
  game_key = product_key + L"\\" + game_id;
  desk_link_name = game_name;
  uninstall_name = kUninstallPrefix + game_name;
  tray_icon_tip = game_name;
}

bool GameConfig::FromJson(const Json::Value& document) {
  std::wstring url;
  // The result can be ignored: url stays empty both for a missing switch and for one without a
  // value, and the document's address is used then.
  MainControl::GetInstance()->command_line()->GetSwitchValue(L"url", url);
  config_document::ReadDocument(document, url, this);
  return IsValid();
}

bool GameConfig::FromJsonFile(const std::wstring& path) {
  std::string text;
  if (!ReadInstalledFile(path, &text)) {
    LOG(Error) << "GameConfig::FromJsonFile read fail, path" << path;
    return false;
  }
  Json::Value document;
  if (!config_document::DecodeInstalledText(text, &document)) return false;
  return FromJson(document);
}

bool GameConfig::SaveToFile() const {
  std::string text;
  // Enciphering comes first, so its failure leaves the installed file untouched.
  if (!utils::EncryptText(json_text, &text, false)) return false;
  return utils::SaveDataToFile(info_path, text) > 0;
}

bool GameConfig::IsValid() const {
  // Of these, ReadDocument sets just info_version and login_url. The other five must be filled
  // beforehand, so FromJson on a fresh record returns false.
  return !info_version.empty() && !game_id.empty() && !pid.empty() && !channel.empty() &&
         !from.empty() && !game_name.empty() && !login_url.empty();
}
