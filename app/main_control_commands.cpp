// The page command layer: the text a page sends through "InvokeCpp" or
// "AsyncInvokeCpp" is a JSON object {"cmd": name, "data": arguments}; the
// reply is a text given back to the page. Runs on the engine's calling
// thread and on the web window's pool workers, several calls at once: it
// reads only what start-up fixed (configuration, command line, names) and
// writes only web_ready_ and timestamp_flag_.
#include <windows.h>
#include <wininet.h>

#include <json/json.h>

#include <algorithm>

#include "app/app_names.h"
#include "app/main_control.h"
#include "app/page_command.h"
#include "base/logging.h"
#include "base/string_util.h"
#include "base/task_loop.h"
#include "ui/main_window.h"
#include "ui/web_window.h"
#include "utils/json_text.h"
#include "utils/utils.h"
#include "web/page_origin.h"

namespace {

constexpr wchar_t kInvokeSuccess[] = L"inovke_success";
constexpr wchar_t kInvokeNotFound[] = L"inovke_not_found";
constexpr wchar_t kSuccess[] = L"Success";
constexpr wchar_t kFail[] = L"Fail";

// A data member as UTF-16 text; see page_command::DataText.
bool DataText(const Json::Value& data, const char* name, std::wstring* text = nullptr) {
  std::string utf8;
  if (!page_command::DataText(data, name, &utf8)) return false;
  if (text) *text = base::Utf8ToWide(utf8);
  return true;
}

struct RootKey {
  const char* name;
  HKEY key;
};
const RootKey kRootKeys[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
    {"HKEY_CURRENT_USER_LOCAL_SETTINGS", HKEY_CURRENT_USER_LOCAL_SETTINGS},
    {"HKEY_PERFORMANCE_TEXT", HKEY_PERFORMANCE_TEXT},
    {"HKEY_PERFORMANCE_NLSTEXT", HKEY_PERFORMANCE_NLSTEXT},
};

HWND WindowOf(MainWindow* window) { return window ? window->GetHWND() : nullptr; }

// The show commands act on the main window from the calling thread; without
// a window they do nothing.
void ShowMain(MainWindow* window, int show_command) {
  if (HWND hwnd = WindowOf(window)) ::ShowWindow(hwnd, show_command);
}

}  // namespace

bool MainControl::ParseJSArg(const wchar_t** args, int count, std::string& command,
                             Json::Value& data) {
  if (!args || count < 1 || !args[0]) {
    LOG(Error) << "ParseJSArg, arg is empty";
    return false;
  }
  switch (page_command::Parse(base::WideToUtf8(args[0]), &command, &data)) {
    case page_command::ParseResult::kOk:
      return true;
    case page_command::ParseResult::kNotJson:
      LOG(Error) << "ParseJSArg, json parse fail";
      return false;
    case page_command::ParseResult::kIncomplete:
      return false;
    case page_command::ParseResult::kCmdNotString:
      LOG(Error) << "cmd is not a string";
      return false;
  }
  return false;
}

void MainControl::OnBaseWebEvent(MainWindow* window, const wchar_t** args, int count,
                                 std::wstring& reply) {
  LOG(Info) << "MainControl::OnBaseWebEvent";
  LOG(Info) << "MainControl::OnBaseWebEvent arg  "
            << ((args && count > 0 && args[0]) ? args[0] : L"");
  std::string name;
  Json::Value data;
  if (!ParseJSArg(args, count, name, data)) return;

  using Handler = void (*)(MainControl& self, MainWindow* window, const Json::Value& data,
                           std::wstring& reply);
  static const struct {
    const char* name;
    Handler run;
  } kCommands[] = {
      {"CloseWindow",
       [](MainControl&, MainWindow* window, const Json::Value&, std::wstring&) {
         if (!window) return;
         window->SetCloseRequested(true);
         // The close may destroy the windows, so it runs on the UI thread,
         // from the window's own queue: a window destroyed first drops it
         // with the object, and nothing else ever runs it.
         window->PostTask([window] { window->FinishClose(); });
       }},
      {"OpenGame",
       [](MainControl&, MainWindow* window, const Json::Value&, std::wstring&) {
         if (!window) return;
         window->SwitchPageStatus(std::wstring(L"play"));
         window->Maximize();
       }},
      {"WebReady",
       [](MainControl& self, MainWindow* window, const Json::Value&, std::wstring&) {
         self.web_ready_ = 1;
         if (!window) return;
         // Through the UI thread's queue, behind the address change the
         // engine posted before this page could call: marked ready here, a
         // late address change would take the ready page for a new one.
         auto ready = [window] {
           if (WebWindow* web = window->web_window()) web->SetPageReady(true);
         };
         if (!window->PostTask(ready)) ready();  // no window, no queue to keep order in
         window->SwitchPageStatus(0);
         self.ShowMainWindow(SW_SHOWNORMAL);
       }},
      {"HideWindow",
       [](MainControl&, MainWindow* window, const Json::Value&, std::wstring&) {
         ShowMain(window, SW_HIDE);
       }},
      {"RestoreWindow",
       [](MainControl&, MainWindow* window, const Json::Value&, std::wstring&) {
         ShowMain(window, SW_RESTORE);
       }},
      {"MaxmizeWindow",
       [](MainControl&, MainWindow* window, const Json::Value&, std::wstring&) {
         ShowMain(window, SW_SHOWMAXIMIZED);
       }},
      {"OpenBrowser",
       [](MainControl&, MainWindow*, const Json::Value& data, std::wstring&) {
         std::wstring url;
         if (DataText(data, "url", &url)) utils::OpenUrlInBrowser(url);
       }},
      {"GetAppEnviorment",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         self.AppEnviorment(reply);
       }},
      {"SetCookies",
       [](MainControl& self, MainWindow*, const Json::Value& data, std::wstring& reply) {
         self.SetCookies(data, reply);
       }},
      {"GetProduct",
       [](MainControl&, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = AppNames::GetInstance()->family_name();
       }},
      {"GetVersion",
       [](MainControl&, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = utils::GetFileVersionText(utils::GetModulePath());
       }},
      {"GetMID",
       [](MainControl&, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = utils::GetMidText();
       }},
      {"GetFrom",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = self.config_->from;
       }},
      {"GetChannel",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = self.config_->channel;
       }},
      {"WriteReg",
       [](MainControl& self, MainWindow*, const Json::Value& data, std::wstring& reply) {
         self._InvokeWriteReg(data, reply);
       }},
      {"GetLastRunTime",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = self.last_run_time_;
       }},
      {"GetInstallTime",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = utils::ReadRegText(HKEY_CURRENT_USER, self.config_->game_key, L"InstallTime");
       }},
      {"IsFromInstall",
       [](MainControl& self, MainWindow*, const Json::Value&, std::wstring& reply) {
         reply = self.launched_by_installer_ ? L"1" : L"0";
       }},
      {"SetTimestamp",
       [](MainControl& self, MainWindow*, const Json::Value& data, std::wstring& reply) {
         self.SetTimestampFlag(data, reply);
       }},
      {"GetCmdValue",
       [](MainControl& self, MainWindow*, const Json::Value& data, std::wstring& reply) {
         self.GetCmdValue(data, reply);
       }},
  };

  bool found = false;
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    LOG(Info) << "MainControl::OnBaseWebEvent cmd:" << name;
    command.run(*this, window, data, reply);
    found = true;
    break;
  }
  if (!found) reply = kInvokeNotFound;
  // The one command that may answer nothing: a browser open without an address.
  if (reply.empty() && !(name == "OpenBrowser" && !DataText(data, "url"))) reply = kInvokeSuccess;
}

void MainControl::AppEnviorment(std::wstring& reply) {
  Json::Value document(Json::objectValue);
  document["app"] = base::WideToUtf8(AppNames::GetInstance()->family_name());
  document["appname"] = base::WideToUtf8(AppNames::GetInstance()->product_name());
  document["channel"] = base::WideToUtf8(config_->channel);
  document["from"] = base::WideToUtf8(config_->from);
  document["mid"] = base::WideToUtf8(utils::GetMidText());
  document["version"] = base::WideToUtf8(utils::GetFileVersionText(utils::GetModulePath()));
  document["webengine"] = "CEF";
  // Compact, members in key order, non-ASCII characters as UTF-8 rather
  // than \u escapes.
  const std::string text = utils::CompactJsonText(document);
  reply = base::Utf8ToWide(text);
  LOG(Error) << "WebBrowserLogicBase::AppEnviorment" << text;
}

void MainControl::SetCookies(const Json::Value& data, std::wstring& reply) {
  std::wstring url;
  std::wstring token;
  std::wstring expires;
  const bool hasUrl = DataText(data, "url", &url);
  const bool hasToken = DataText(data, "token", &token);
  const bool hasExpires = DataText(data, "expires", &expires);
  if (!hasUrl && !hasToken && !hasExpires) {
    LOG(Error) << "Excuter MainControl::ToLogout params error";
    reply = kFail;
    return;
  }
  // The cookie store is shared with every program of the user: a page sets
  // cookies only for the game's own origins.
  if (!web::GameTrustedOrigins(config_->login_url, config_->trusted_origins).Allows(url)) {
    LOG(Error) << "Excuter MainControl::ToLogout refused url:" << url;
    reply = kFail;
    return;
  }
  const bool set = ::InternetSetCookieW(url.c_str(), token.c_str(), expires.c_str()) != FALSE;
  LOG(Error) << "Excuter MainControl::ToLogout url:" << url << " path " << token << " expire "
             << expires;
  if (set) {
    LOG(Error) << "Excuter MainControl::ToLogout Success";
    reply = kSuccess;
  } else {
    LOG(Error) << "Excuter MainControl::ToLogout Fail";
    reply = kFail;
  }
}

void MainControl::_InvokeWriteReg(const Json::Value& data, std::wstring& reply) {
  std::wstring node;
  std::wstring subnode;
  std::wstring key;
  std::wstring value;
  if (!DataText(data, "node", &node) || !DataText(data, "subnode", &subnode) ||
      !DataText(data, "key", &key) || !DataText(data, "value", &value)) {
    reply = kFail;
    return;
  }
  LOG(Info) << "WebBrowserLogic::_InvokeWriteReg,parameters:" << node << "," << subnode << ","
            << key << "," << value;
  const std::string rootName = base::WideToUtf8(node);
  for (const RootKey& root : kRootKeys) {
    if (rootName != root.name) continue;
    // A page may keep its own values, nothing else: elsewhere a value can
    // start programs (Run keys, Environment, class handlers).
    if (root.key != HKEY_CURRENT_USER ||
        !page_command::IsFamilyRegistryKey(subnode, AppNames::GetInstance()->family_name())) {
      LOG(Error) << "MainControl::_InvokeWriteReg, refused key " << node << "\\" << subnode;
      reply = kFail;
      return;
    }
    // The registry takes "/" as part of a name: the key checked is the key
    // written.
    std::wstring path = subnode;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    reply = utils::WriteRegText(root.key, path, key, value) ? kSuccess : kFail;
    return;
  }
  reply = kFail;
}

void MainControl::SetTimestampFlag(const Json::Value& data, std::wstring& reply) {
  std::wstring value;
  if (!DataText(data, "value", &value)) return;
  LOG(Info) << "WebBrowserLogic::SetTimestampFlag,parameters:" << value;
  if (value.empty()) {
    LOG(Info) << "WebBrowserLogic::SetTimestampFlag,parameters: Empty";
    return;
  }
  {
    std::lock_guard<std::mutex> guard(timestamp_lock_);
    timestamp_flag_ = value;
  }
  reply = kSuccess;
}

void MainControl::GetCmdValue(const Json::Value& data, std::wstring& reply) {
  std::wstring option;
  if (!DataText(data, "option", &option)) {
    LOG(Error) << "Excuter MainControl::GetCmdValue params error";
    return;
  }
  std::wstring value;
  if (command_line_->GetSwitchValue(option, value)) reply = value;
}
