// Uninst.exe: the product family's total uninstaller. It lives in the
// family's "Utils" folder U below the base folder B (B = %APPDATA%\<family>)
// and removes the whole family: every game's folder, the shared folders, the
// product key, every uninstall entry of the family and the games' shortcuts.
// The family is the one it was built for (NQ_FAMILY_NAME): B is never taken
// from where the program happens to lie, and a copy anywhere else than in
// that family's U removes nothing. A shortcut, or a start-menu folder, goes
// only when every link in it points into B: the names come from registry
// values anyone can write.
//
//   Uninst.exe [/silence] [/no_pop]
//     /silence  no question before the removal
//     /no_pop   no closing message
//
// A game's uninstaller starts it with both switches when the last game goes
// and then ends; the removal waits for that caller first. Running processes
// of the family are ended before their files go. Its own file cannot go while
// it runs: a copy in the temp folder, started with /cleanup=<pid> /target=<path>,
// waits for this process, deletes the file and the then empty U and B, and is
// itself deleted at the next restart. Everything removed or left is written to
// %TEMP%\<family>_Uninst.log; the last line of a run is "done".
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#ifndef NQ_FAMILY_NAME
#error "NQ_FAMILY_NAME: the product family this total uninstaller removes"
#endif

namespace {

constexpr wchar_t kFamily[] = L"" NQ_FAMILY_NAME;
constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// How long the caller (a game's uninstaller opening its farewell page) and
// the ended processes are given to go away.
constexpr DWORD kCallerWaitMs = 30000;
constexpr DWORD kEndWaitMs = 10000;
// How long files that are still busy are tried again before they are
// reported as left behind.
constexpr ULONGLONG kBusyFilesWaitMs = 15000;

struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

struct Find {
  HANDLE h;
  Find(const std::wstring& pattern, WIN32_FIND_DATAW* data)
      : h(::FindFirstFileW(pattern.c_str(), data)) {}
  ~Find() {
    if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
  }
  Find(const Find&) = delete;
  Find& operator=(const Find&) = delete;
};

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) ::RegCloseKey(h);
  }
};

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  void** Receive() { return reinterpret_cast<void**>(&p); }
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(::towlower(c));
  return text;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == Lower(suffix);
}

std::wstring DirOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name that stays one component below the folder it is joined to.
bool IsPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// The long form of an existing path; others as given.
std::wstring LongPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = ::GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : path;
}

bool IsBelow(const std::wstring& path, const std::wstring& dir) {
  return !dir.empty() && StartsWithNoCase(path, dir + L"\\");
}

// Where the shell link at |path| points, or empty when it is no link.
std::wstring LinkTarget(const std::wstring& path) {
  Com<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.Receive()))) {
    return {};
  }
  Com<IPersistFile> file;
  if (FAILED(link.p->QueryInterface(IID_IPersistFile, file.Receive())) ||
      FAILED(file.p->Load(path.c_str(), STGM_READ))) {
    return {};
  }
  wchar_t target[MAX_PATH] = {};
  if (link.p->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) != S_OK) return {};
  wchar_t expanded[MAX_PATH] = {};
  const DWORD n = ::ExpandEnvironmentStringsW(target, expanded, MAX_PATH);
  return n > 0 && n <= MAX_PATH ? std::wstring(expanded) : std::wstring(target);
}

std::wstring TempDir() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring dir(path, n);
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir;
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

// Switches "/name" and "/name=value" (value may be quoted).
struct Switches {
  std::vector<std::pair<std::wstring, std::wstring>> items;
  bool Has(const wchar_t* name) const {
    for (const auto& item : items) {
      if (item.first == name) return true;
    }
    return false;
  }
  std::wstring Value(const wchar_t* name) const {
    for (const auto& item : items) {
      if (item.first == name) return item.second;
    }
    return {};
  }
};

Switches ParseSwitches(const wchar_t* text) {
  Switches out;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(text && *text ? text : L"x", &argc);
  if (!argv) return out;
  // CommandLineToArgvW takes the first token as the program unless the text is empty.
  for (int i = 0; i < argc; ++i) {
    std::wstring token = argv[i];
    if (token.size() < 2 || (token[0] != L'/' && token[0] != L'-')) continue;
    token.erase(0, 1);
    const size_t eq = token.find(L'=');
    if (eq == std::wstring::npos) {
      out.items.emplace_back(token, L"");
    } else {
      out.items.emplace_back(token.substr(0, eq), token.substr(eq + 1));
    }
  }
  ::LocalFree(argv);
  return out;
}

class Log {
 public:
  explicit Log(const std::wstring& path) : file_(path.empty() ? nullptr : _wfopen(path.c_str(), L"ab")) {}
  ~Log() {
    if (file_) std::fclose(file_);
  }
  void Line(const char* what, const std::wstring& subject = std::wstring()) {
    if (!file_) return;
    std::string text = what;
    if (!subject.empty()) {
      const int n = ::WideCharToMultiByte(CP_UTF8, 0, subject.c_str(), static_cast<int>(subject.size()),
                                          nullptr, 0, nullptr, nullptr);
      std::string utf8(n, '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, subject.c_str(), static_cast<int>(subject.size()), utf8.data(),
                            n, nullptr, nullptr);
      text += " " + utf8;
    }
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }

 private:
  FILE* file_;
};

DWORD ParentProcessId() {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.h) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more;
       more = ::Process32NextW(snapshot.h, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) return entry.th32ParentProcessID;
  }
  return 0;
}

std::wstring ImagePath(HANDLE process) {
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
  return std::wstring(path, size);
}

// Every other process whose executable lies below |dir|.
std::vector<DWORD> ProcessesBelow(const std::wstring& dir) {
  std::vector<DWORD> ids;
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.h) return ids;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more;
       more = ::Process32NextW(snapshot.h, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) continue;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process.h && StartsWithNoCase(ImagePath(process.h), dir + L"\\")) {
      ids.push_back(entry.th32ProcessID);
    }
  }
  return ids;
}

class TotalUninstall {
 public:
  TotalUninstall(std::wstring base, std::wstring self, Log* log)
      : base_(std::move(base)), self_(std::move(self)), family_(NameOf(base_)), log_(log) {
    wchar_t short_base[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(base_.c_str(), short_base, MAX_PATH);
    if (n > 0 && n < MAX_PATH) short_base_.assign(short_base, n);
  }

  // The game's uninstaller that started us opens its farewell page after
  // starting us; it is not ended but awaited.
  void WaitForCaller() {
    const DWORD parent = ParentProcessId();
    if (!parent) return;
    Handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
    if (!process.h || !StartsWithNoCase(ImagePath(process.h), base_ + L"\\")) return;
    if (::WaitForSingleObject(process.h, kCallerWaitMs) != WAIT_OBJECT_0) {
      log_->Line("caller still running:", ImagePath(process.h));
    }
  }

  void EndProcesses() {
    for (DWORD id : ProcessesBelow(base_)) {
      Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                   FALSE, id));
      if (!process.h) continue;
      const std::wstring path = ImagePath(process.h);
      if (::TerminateProcess(process.h, 0) &&
          ::WaitForSingleObject(process.h, kEndWaitMs) == WAIT_OBJECT_0) {
        log_->Line("ended:", path);
      } else {
        log_->Line("could not end:", path);
      }
    }
  }

  // Game ids and display names from the list, the game keys and the
  // family's uninstall entries: a game missing from one is found in another.
  void CollectGames() {
    const std::wstring product_key = L"SOFTWARE\\" + family_;
    wchar_t list[512] = {};
    DWORD bytes = sizeof(list) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, product_key.c_str(), L"InstalledGameIds", RRF_RT_REG_SZ,
                       nullptr, list, &bytes) == ERROR_SUCCESS) {
      std::wstring text = list;
      size_t start = 0;
      while (start <= text.size()) {
        const size_t end = text.find(L';', start);
        const std::wstring id = text.substr(start, end == std::wstring::npos ? end : end - start);
        if (IsPlainName(id)) ids_.insert(id);
        if (end == std::wstring::npos) break;
        start = end + 1;
      }
    }
    for (const std::wstring& sub : SubKeys(product_key)) {
      if (IsPlainName(sub)) ids_.insert(sub);
    }
    for (const std::wstring& id : ids_) {
      AddName(ReadText(product_key + L"\\" + id, L"DisplayName"));
    }
    const std::wstring prefix = family_ + L"_";
    for (const std::wstring& sub : SubKeys(kUninstallRoot)) {
      if (!StartsWithNoCase(sub, prefix)) continue;
      uninstall_keys_.push_back(std::wstring(kUninstallRoot) + L"\\" + sub);
      AddName(ReadText(uninstall_keys_.back(), L"Publisher"));
    }
  }

  void RemoveShortcuts() {
    const std::wstring desktop = KnownFolder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring programs = KnownFolder(CSIDL_PROGRAMS);
    for (const std::wstring& name : names_) {
      if (!desktop.empty()) {
        const std::wstring link = desktop + L"\\" + name + L".lnk";
        if (Exists(link)) {
          if (IsFamilyLink(link)) {
            RemoveFile(link);
          } else {
            log_->Line("kept, not the family's:", link);
          }
        }
      }
      if (!programs.empty()) {
        const std::wstring folder = programs + L"\\" + name;
        if (Exists(folder)) {
          if (HoldsOnlyFamilyLinks(folder)) {
            RemoveTree(folder);
          } else {
            log_->Line("kept, not the family's:", folder);
          }
        }
      }
    }
    ::PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 42, 0);
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
  }

  // An ended game's browser helpers (outside the Windows process list) may
  // still write their cache for a moment, so a pass that could not remove
  // everything is repeated for a while before anything is reported.
  void RemoveFiles() {
    const ULONGLONG deadline = ::GetTickCount64() + kBusyFilesWaitMs;
    for (;;) {
      failures_ = 0;
      report_failures_ = ::GetTickCount64() >= deadline;
      for (const std::wstring& id : ids_) RemoveTree(base_ + L"\\" + id);
      RemoveTree(base_);
      if (failures_ == 0 || report_failures_) break;
      ::Sleep(250);
    }
  }

  void RemoveKeys() {
    for (const std::wstring& key : uninstall_keys_) RemoveKey(key);
    RemoveKey(L"SOFTWARE\\" + family_);
  }

 private:
  bool IsFamilyLink(const std::wstring& path) const {
    if (!EndsWithNoCase(path, L".lnk")) return false;
    const std::wstring target = LinkTarget(path);
    if (target.empty()) return false;
    const std::wstring full = LongPath(target);
    return IsBelow(target, base_) || IsBelow(full, base_) || IsBelow(target, short_base_) ||
           IsBelow(full, short_base_);
  }

  // A folder (and every folder in it) holding links into B and nothing
  // else, at least one of them. Linked folders are never entered.
  bool HoldsOnlyFamilyLinks(const std::wstring& dir) const {
    const DWORD attributes = ::GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return false;
    }
    int links = 0;
    const bool only_family = ForEachEntry(dir, [&](const std::wstring& path, bool is_dir) {
      if (is_dir ? !HoldsOnlyFamilyLinks(path) : !IsFamilyLink(path)) return false;
      ++links;
      return true;
    });
    return only_family && links > 0;
  }

  // Calls |visit| with each entry of |dir| (its path, whether it is a
  // folder) until it returns false; false when it did.
  template <class Visit>
  static bool ForEachEntry(const std::wstring& dir, Visit visit) {
    WIN32_FIND_DATAW data = {};
    Find find(dir + L"\\*", &data);
    for (bool more = find.h != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(find.h, &data)) {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!visit(dir + L"\\" + name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
    }
    return true;
  }

  static std::vector<std::wstring> SubKeys(const std::wstring& path) {
    std::vector<std::wstring> out;
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.h) != ERROR_SUCCESS) {
      return out;
    }
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD chars = 256;
      if (::RegEnumKeyExW(key.h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      out.emplace_back(name, chars);
    }
    return out;
  }

  static std::wstring ReadText(const std::wstring& key, const wchar_t* value) {
    wchar_t text[512] = {};
    DWORD bytes = sizeof(text) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text,
                       &bytes) != ERROR_SUCCESS) {
      return {};
    }
    return text;
  }

  void AddName(const std::wstring& name) {
    if (IsPlainName(name)) names_.insert(name);
  }

  void RemoveFile(const std::wstring& path) {
    if (!Exists(path)) return;
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileW(path.c_str())) {
      log_->Line("removed:", path);
    } else {
      Failed(path);
    }
  }

  void Failed(const std::wstring& path) {
    ++failures_;
    if (report_failures_) log_->Line("could not remove:", path);
  }

  // Depth first; our own file stays for the clean-up copy, linked folders
  // are removed as links and never entered.
  void RemoveTree(const std::wstring& dir) {
    const DWORD attributes = ::GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::SetFileAttributesW(dir.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      ForEachEntry(dir, [&](const std::wstring& path, bool is_dir) {
        if (is_dir) {
          RemoveTree(path);
        } else if (Lower(path) != Lower(self_)) {
          RemoveFile(path);
        }
        return true;
      });
    }
    if (::RemoveDirectoryW(dir.c_str())) {
      log_->Line("removed:", dir);
    } else if (Lower(dir) != Lower(DirOf(self_)) && Lower(dir) != Lower(base_)) {
      Failed(dir);
    }
  }

  void RemoveKey(const std::wstring& path) {
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.h) != ERROR_SUCCESS) {
      return;
    }
    ::RegCloseKey(key.h);
    key.h = nullptr;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    const bool gone = ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS ||
                      ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.h) !=
                          ERROR_SUCCESS;
    log_->Line(gone ? "removed key:" : "could not remove key:", path);
  }

  std::wstring base_;
  std::wstring short_base_;  // B's 8.3 form, as a link may hold it
  std::wstring self_;
  std::wstring family_;
  Log* log_;
  std::set<std::wstring> ids_;
  std::set<std::wstring> names_;
  std::vector<std::wstring> uninstall_keys_;
  int failures_ = 0;             // of the current removal pass
  bool report_failures_ = true;  // false while busy files are still awaited
};

// B of the family this program was built for: %APPDATA%\<family>. Empty
// when the folder is unknown.
std::wstring FamilyBase() {
  const std::wstring app_data = KnownFolder(CSIDL_APPDATA);
  if (app_data.size() < 3 || !IsPlainName(kFamily)) return {};
  return app_data + L"\\" + kFamily;
}

// Whether |path| is the family's "<B>\Utils\Uninst.exe" (in either form).
bool IsFamilyUninstaller(const std::wstring& path, const std::wstring& base) {
  if (base.empty()) return false;
  const std::wstring want = base + L"\\Utils\\Uninst.exe";
  return Lower(path) == Lower(want) || Lower(LongPath(path)) == Lower(LongPath(want));
}

// The clean-up copy: waits for the uninstaller, then deletes its file and
// the folders it leaves empty.
int CleanUp(const Switches& switches) {
  const std::wstring target = switches.Value(L"target");
  const std::wstring base = FamilyBase();
  if (!IsFamilyUninstaller(target, base)) return ERROR_BAD_ARGUMENTS;
  Log log(TempDir() + L"\\" + kFamily + L"_Uninst.log");
  const DWORD pid = static_cast<DWORD>(::wcstoul(switches.Value(L"cleanup").c_str(), nullptr, 10));
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (process.h) ::WaitForSingleObject(process.h, kCallerWaitMs);
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!Exists(target) || ::DeleteFileW(target.c_str())) {
    log.Line("removed:", target);
  } else {
    ::MoveFileExW(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    log.Line("could not remove, deleted at restart:", target);
  }
  for (const std::wstring& dir : {DirOf(target), base}) {
    if (!Exists(dir)) continue;
    log.Line(::RemoveDirectoryW(dir.c_str()) ? "removed:" : "could not remove:", dir);
  }
  ::MoveFileExW(SelfPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  log.Line("done");
  return 0;
}

// Starts a copy of this program in the temp folder that deletes our file
// once we have ended. False when no copy runs.
bool StartCleanUp(const std::wstring& self, const std::wstring& family) {
  const std::wstring copy = TempDir() + L"\\" + family + L"_Uninst_cleanup.exe";
  if (!::CopyFileW(self.c_str(), copy.c_str(), FALSE)) return false;
  std::wstring line = L"\"" + copy + L"\" /cleanup=" + std::to_wstring(::GetCurrentProcessId()) +
                      L" \"/target=" + self + L"\"";
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        TempDir().c_str(), &si, &pi)) {
    return false;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t* command_line, int) {
  const Switches switches = ParseSwitches(command_line);
  if (switches.Has(L"cleanup")) return CleanUp(switches);

  const std::wstring self = SelfPath();
  const std::wstring base = FamilyBase();
  const std::wstring family = kFamily;
  Log log(TempDir() + L"\\" + family + L"_Uninst.log");
  if (!IsFamilyUninstaller(self, base)) {
    // A copy elsewhere removes nothing: the folder it lies in is no proof
    // of anything.
    log.Line("Uninst.exe, not the family's own, nothing removed:", self);
    log.Line("done");
    return ERROR_BAD_ENVIRONMENT;
  }
  log.Line("Uninst.exe, removing the family at", base);
  // The caller's working folder (a game's install folder) is inherited, and
  // a folder in use as one cannot be removed.
  ::SetCurrentDirectoryW(TempDir().c_str());

  if (!switches.Has(L"silence")) {
    const std::wstring text = L"确定要卸载" + family + L"的全部游戏吗？";
    if (::MessageBoxW(nullptr, text.c_str(), (family + L"卸载").c_str(),
                      MB_YESNO | MB_ICONQUESTION) != IDYES) {
      log.Line("cancelled");
      log.Line("done");
      return ERROR_CANCELLED;
    }
  }

  // Reading the shortcuts' targets needs COM.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TotalUninstall total(base, self, &log);
  total.WaitForCaller();
  total.EndProcesses();
  total.CollectGames();
  total.RemoveShortcuts();
  total.RemoveFiles();
  total.RemoveKeys();
  if (SUCCEEDED(com)) ::CoUninitialize();

  if (!switches.Has(L"no_pop")) {
    ::MessageBoxW(nullptr, (family + L"已全部卸载").c_str(), (family + L"卸载").c_str(),
                  MB_OK | MB_ICONINFORMATION);
  }
  if (!StartCleanUp(self, family)) {
    ::MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    log.Line("could not start the clean-up, deleted at restart:", self);
    log.Line("done");
  }
  return 0;
}
