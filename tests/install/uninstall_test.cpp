// The uninstall flow's rules, and its removal steps against a scratch family
// laid out in the test prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/main_control.h"
#include "install/inst_helper.h"
#include "install/uninstall_rules.h"
#include "tests/app/config_test_support.h"
#include "tests/support/test_support.h"
#include "utils/utils.h"

namespace {

using test_support::WriteFileBytes;

// Both functions read the list as ids set between semicolons, so an id matches only as a whole
// entry: ";kzr2;" holds "kzr2" but not "kzr". Removal takes out the id with one of its two
// semicolons and leaves the other as the separator. Removing abc from ";kzr;abc;" gives ";kzr;",
// and removing the last game leaves ";" rather than an empty text.
TEST(UninstallRules, InstalledGamesList) {
  struct Case {
    const wchar_t* list;
    const wchar_t* id;
    // True only when the list is exactly this one id. An id that differs in letter case, stands
    // next to another id, or is empty gives false.
    bool only;
    const wchar_t* removed;
  } cases[] = {
      {L";kzr;", L"kzr", true, L";"},
      {L";kzr;abc;", L"kzr", false, L";abc;"},
      {L";kzr;abc;", L"abc", false, L";kzr;"},
      {L";KZR;", L"kzr", false, L";KZR;"},  // letter case counts
      {L";kzr2;", L"kzr", false, L";kzr2;"},
      {L";abc;kzr;kzr;", L"kzr", false, L";abc;kzr;"},  // first occurrence only
      {L"", L"kzr", false, L""},
      {L";;", L"", false, L";"},  // an empty id is never the only game
      {L";", L"", false, L";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "list " << c.list << " id " << c.id);
    EXPECT_EQ(c.only, uninstall_rules::IsOnlyGame(c.list, c.id));
    EXPECT_EQ(c.removed, uninstall_rules::RemoveGameFromList(c.list, c.id));
  }
}

// Missing ids are appended behind the existing entries in the order of the vector: ";abc;" with
// xyz, abc, def becomes ";abc;xyz;def;". A list without its closing semicolon is closed first
// (";abc" plus def gives ";abc;def;"), an empty list gets its leading one, and an empty id adds
// nothing.
TEST(UninstallRules, ListRepairAddsOnlyMissingGames) {
  struct Case {
    const wchar_t* list;
    std::vector<std::wstring> ids;
    const wchar_t* repaired;
  } cases[] = {
      {L";", {L"abc"}, L";abc;"},
      {L"", {L"abc"}, L";abc;"},
      {L";abc;", {L"abc"}, L";abc;"},
      {L";abc;", {L"xyz", L"abc", L"def"}, L";abc;xyz;def;"},
      {L";abc", {L"def"}, L";abc;def;"},
      {L";ABC;", {L"abc"}, L";ABC;abc;"},  // letter case counts
      {L";abc2;", {L"abc", L""}, L";abc2;abc;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "list " << c.list);
    EXPECT_EQ(c.repaired, uninstall_rules::AddGamesToList(c.list, c.ids));
  }
}

TEST(UninstallRules, FarewellAddress) {
  struct Case {
    const wchar_t* page;
    const wchar_t* url;
  } cases[] = {
      {L"http://h/bye.html", L"http://h/bye.html?from=uninst"},
      {L"http://h/bye.html?game=abc", L"http://h/bye.html?game=abc&from=uninst"},
      {L"?x=1", L"?x=1?from=uninst"},  // a "?" in the first place is no query
      {L"??", L"??&from=uninst"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.url, uninstall_rules::FarewellUrl(c.page, L"uninst"));

  // The host and port passed in land in every row, and all rows carry the same path and channel.
  const auto table = uninstall_rules::FarewellTable(L"127.0.0.1:28710");
  for (const std::wstring& row : table) {
    EXPECT_EQ(L"http://127.0.0.1:28710/login/dispense?channel=qv_uninstall", row);
  }
  // Any int has to come back as a valid index into the table, including negative ones and 99, so
  // that a caller can index with the result directly.
  for (int n : {-5, -1, 0, 1, 2, 3, 99}) {
    EXPECT_LT(uninstall_rules::ClampFarewellRow(n), table.size()) << n;
  }
  // A row already in range passes through unchanged. Without this check, a clamp that answered 0
  // for everything would satisfy the loop above.
  EXPECT_EQ(1u, uninstall_rules::ClampFarewellRow(1));
}

// An accepted path names at least one folder below a drive root or below a \\server\share pair,
// with either slash. The uninstall deletes directories built on this path, so a path that ends at
// a root must not pass.
TEST(UninstallRules, DataDirectoryBelowARoot) {
  for (const wchar_t* good : {L"C:\\users\\root\\AppData\\Roaming\\Brevplay", L"d:/x",
                              L"\\\\server\\share\\Brevplay"}) {
    EXPECT_TRUE(uninstall_rules::IsRootedBelowDrive(good)) << good;
  }
  // Some of these look usable but are not: "C:Brevplay" is relative to the current directory of
  // drive C, "C:\.." climbs back to the root, and "\Brevplay" depends on the current drive. The
  // last one has no server name.
  for (const wchar_t* bad : {L"", L"\\", L"\\Brevplay", L"Brevplay", L"C:", L"C:\\", L"C:\\\\",
                             L"C:\\..", L"C:Brevplay", L"\\\\server\\share", L"\\\\server\\share\\",
                             L"\\\\\\share\\x"}) {
    EXPECT_FALSE(uninstall_rules::IsRootedBelowDrive(bad)) << bad;
  }
}

// Holds a process open until the test ends it (or a minute passes).
TEST_CHILD(hold) {
  ::Sleep(60000);
  // Any code but 0 will do here: RemovalEndsOnlyTheGamesProcesses expects 0 from a process the
  // uninstall ended, so a child that slept out its minute shows up as a failure.
  return 3;
}

// A scratch family with kzr installed in its data directory.
class UninstallStepsTest : public config_test::ScratchFamilyTest {
 protected:
  void SetUp() override {
    ScratchFamilyTest::SetUp();
    control()->SetCommandLine(L"/uninstall /S");
    control()->InitConfig();
    // This is the control's own configuration object, not a copy. What a test changes through it
    // reaches the InstallHelper calls that take no configuration, such as Uninstall() and
    // AddToGameList().
    config_ = control()->config();
    // Names of this test only: the prefix's desktop and start menu are shared.
    config_->game_name = L"NqUninst" + std::to_wstring(::GetCurrentProcessId());
    config_->desk_link_name = config_->game_name;
    config_->uninstall_name = L"卸载" + config_->game_name;
    config_->uninst_open_url.clear();
    // What an installed configuration would have given.
    config_->info_version = L"1";
    config_->login_url = L"http://127.0.0.1/login.html";
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without the
    // install directory. TearDown still runs.
    ASSERT_TRUE(utils::CreateDirectoryTree(config_->install_dir));
  }
  // These two places lie outside the scratch family, so they are cleaned here by name, even after
  // a test that stopped halfway. The results are not checked, because most tests never create
  // either of them.
  void TearDown() override {
    utils::DeleteDirectoryTree(utils::GetProgramsPath(config_->game_name, false));
    utils::DeleteFileForce(utils::GetDesktopPath(config_->game_name + L".lnk", false));
    ScratchFamilyTest::TearDown();
  }

  std::wstring InDir(const std::wstring& name) { return config_->install_dir + L"\\" + name; }
  // Lays the four files named after the game id and the uninstall link, which together are what
  // RemoveInstalledDir deletes for "kzr". A failed ASSERT in here returns from this helper only;
  // the calling test goes on, with the failure recorded.
  void LayGameFiles() {
    for (const wchar_t* ext : {L".json", L".exe", L".ico", L".ui"}) {
      ASSERT_TRUE(WriteFileBytes(InDir(L"kzr" + std::wstring(ext)), "x"));
    }
    ASSERT_TRUE(WriteFileBytes(InDir(config_->uninstall_name + L".lnk"), "x"));
  }
  // The default text "<absent>" keeps a value that does not exist apart from one that exists and
  // is empty, a difference ListIsWrittenBackWhateverItHolds relies on.
  std::wstring List() {
    return utils::ReadRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                              L"<absent>");
  }

  std::shared_ptr<GameConfig> config_;
};

// Removal works by name: the game's own files go, anything else stays and keeps the directory
// alive. The result is false while the directory remains, even though every file of the game was
// deleted.
TEST_F(UninstallStepsTest, InstallDirKeepsWhatIsNotTheGames) {
  LayGameFiles();
  ASSERT_TRUE(WriteFileBytes(InDir(L"saved_game.dat"), "mine"));
  // NewLog returns what was logged since its previous call. Calling it here and dropping the
  // result limits the next call to the lines of the removal.
  NewLog();
  EXPECT_FALSE(InstallHelper::RemoveInstalledDir(L"kzr", config_->uninstall_name,
                                                 config_->install_dir));
  EXPECT_TRUE(utils::DirectoryExists(config_->install_dir));
  EXPECT_EQ("mine", test_support::ReadFileBytes(InDir(L"saved_game.dat")));
  for (const wchar_t* name : {L"kzr.json", L"kzr.exe", L"kzr.ico", L"kzr.ui"}) {
    EXPECT_FALSE(utils::PathExists(InDir(name))) << name;
  }
  EXPECT_FALSE(utils::PathExists(InDir(config_->uninstall_name + L".lnk")));
  const std::string log = NewLog();
  EXPECT_NE(std::string::npos, log.find("[E]")) << log;
  EXPECT_NE(std::string::npos, log.find("RemoveInstalledDir, failed delete: ")) << log;

  // Without the extra file the directory goes too.
  ASSERT_TRUE(utils::DeleteFileForce(InDir(L"saved_game.dat")));
  // The first removal already took these files, so they are laid again to give the second run the
  // same work.
  LayGameFiles();
  EXPECT_TRUE(InstallHelper::RemoveInstalledDir(L"kzr", config_->uninstall_name,
                                                config_->install_dir));
  EXPECT_FALSE(utils::PathExists(config_->install_dir));
  // The failure of the first run was consumed by the earlier NewLog call and cannot be found here.
  EXPECT_EQ(std::string::npos, NewLog().find("failed delete"));
}

// Removing an id that is not listed is also a success: ";KZR;" stays as it is and the call still
// returns true.
TEST_F(UninstallStepsTest, ListIsWrittenBackWhateverItHolds) {
  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  } cases[] = {{L";kzr;abc;", L";abc;"}, {L";KZR;", L";KZR;"}, {L";kzr;", L";"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                                    c.before));
    EXPECT_TRUE(InstallHelper::RemoveFromInstallList(L"kzr", config_->product_key));
    EXPECT_EQ(c.after, List()) << c.before;
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, config_->product_key.c_str());
  // The whole product key is gone at this point. The call has to create it again and store an
  // empty text; had it written nothing, List() would answer "<absent>".
  EXPECT_TRUE(InstallHelper::RemoveFromInstallList(L"kzr", config_->product_key));
  EXPECT_EQ(L"", List()) << "an absent list is written back empty";
}

// The install side of the same list: a game already listed keeps its values,
// except that an install cut off between the list and "Setup Path" is repaired.
TEST_F(UninstallStepsTest, GameListAddKeepsValuesAndRepairsSetupPath) {
  const std::wstring id = config_->game_id;
  struct Case {
    // An empty setup_path means that the value is not written at all, which is the state an
    // interrupted install leaves.
    std::wstring list, setup_path, want_list, want_setup_path;
  } cases[] = {
      {L";abc;", L"", L";abc;" + id + L";", config_->data_dir},
      {L";" + id + L";", L"", L";" + id + L";", config_->data_dir},
      {L";" + id + L";", L"D:\\elsewhere", L";" + id + L";", L"D:\\elsewhere"},
  };
  // The three rows are a new game, a listed game without "Setup Path", and a listed game with one.
  // The first two end with data_dir as the path, the third keeps D:\elsewhere. The key is deleted
  // before each row so that no value carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + L" / " + c.setup_path);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, config_->product_key.c_str());
    ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                                    c.list));
    if (!c.setup_path.empty()) {
      ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"Setup Path",
                                      c.setup_path));
    }
    EXPECT_TRUE(InstallHelper::AddToGameList());
    EXPECT_EQ(c.want_list, List());
    EXPECT_EQ(c.want_setup_path,
              utils::ReadRegText(HKEY_CURRENT_USER, config_->product_key, L"Setup Path"));
  }
}

// The other games are found by their key or their folder whatever the list
// says; this game, the shared folder and a folder without a game's files do
// not count. The list gets back what it lost.
TEST_F(UninstallStepsTest, OtherGamesFoundByKeyOrFolderAndTheListRepaired) {
  // This game gets both its files and its key, so it would be found by either way if it were not
  // left out on purpose.
  LayGameFiles();
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->game_key, L"Version", L"1"));
  // abc is known by its registry key only; it has no folder.
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key + L"\\abc", L"Version", L"1"));
  // Only xyz counts as a game folder, because it holds a file named after the folder itself. Utils
  // and saves hold other files and must not be reported.
  for (const wchar_t* file : {L"xyz\\xyz.json", L"Utils\\NetBridge.dll", L"saves\\slot1.dat"}) {
    const std::wstring path = config_->data_dir + L"\\" + file;
    ASSERT_TRUE(utils::CreateDirectoryTree(utils::GetDirOfPath(path)));
    ASSERT_TRUE(WriteFileBytes(path, "x"));
  }
  EXPECT_EQ(InstallHelper::OtherInstalledGames(*config_), (std::vector<std::wstring>{L"abc", L"xyz"}));

  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds", L";kzr;"));
  EXPECT_TRUE(InstallHelper::IsOnlyOneGame(L"kzr"));  // the list alone would hand over
  // This leaves the list at ";", so the repair below has to add both games: ";" becomes
  // ";abc;xyz;".
  InstallHelper::RemoveFromInstallList(L"kzr", config_->product_key);
  NewLog();
  EXPECT_TRUE(InstallHelper::RepairInstallList(config_->product_key, InstallHelper::OtherInstalledGames(*config_)));
  EXPECT_EQ(List(), L";abc;xyz;");
  EXPECT_NE(NewLog().find("InstallHelper::RepairInstallList, games missing from the list:;abc;xyz;"),
            std::string::npos);
  // Nothing lost: nothing written, nothing logged.
  EXPECT_TRUE(InstallHelper::RepairInstallList(config_->product_key, {L"abc"}));
  // xyz stays although the call named only abc: the repair adds entries and never drops one.
  EXPECT_EQ(List(), L";abc;xyz;");
  EXPECT_EQ(NewLog().find("RepairInstallList"), std::string::npos);
}

TEST_F(UninstallStepsTest, ShortcutsAndStartMenuFolder) {
  const std::wstring folder = utils::GetProgramsPath(config_->game_name, true);
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(WriteFileBytes(folder + L"\\" + config_->game_name + L".lnk", "x"));
  const std::wstring desk = utils::GetDesktopPath(L"", true) + L"\\" + config_->game_name + L".lnk";
  ASSERT_TRUE(WriteFileBytes(desk, "x"));
  NewLog();
  EXPECT_TRUE(InstallHelper::RemoveDesktopIcon(config_->game_name));
  EXPECT_TRUE(InstallHelper::RemoveStartMenu(config_->game_name));
  EXPECT_FALSE(utils::PathExists(desk));
  EXPECT_FALSE(utils::PathExists(folder));
  const std::string log = NewLog();
  EXPECT_NE(std::string::npos, log.find("RemoveDesktopIcon, delete: ")) << log;
  EXPECT_NE(std::string::npos, log.find("RemoveStartMenu, delete ")) << log;
  // Nothing there: nothing to do, success.
  EXPECT_TRUE(InstallHelper::RemoveDesktopIcon(config_->game_name));
  EXPECT_TRUE(InstallHelper::RemoveStartMenu(config_->game_name));

  // An empty display name would name the programs folder itself.
  const std::wstring programs = utils::GetProgramsPath(L"", false);
  // Checked beforehand, since the last check of this test would prove nothing if the programs
  // folder did not exist.
  ASSERT_TRUE(utils::DirectoryExists(programs));
  EXPECT_TRUE(InstallHelper::RemoveStartMenu(L""));
  // ".." would resolve to the parent of the programs folder. Like the empty name it is answered
  // with true and nothing is deleted.
  EXPECT_TRUE(InstallHelper::RemoveStartMenu(L".."));
  EXPECT_TRUE(utils::DirectoryExists(programs));
}

// Without a game id at its end the path is the product key, which holds the list of all games.
// Deleting that tree would take the other games' entries along, so both spellings are left alone
// and still count as success.
TEST_F(UninstallStepsTest, MalformedGameKeyIsNotDeleted) {
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                                  L";kzr;abc;"));
  EXPECT_TRUE(InstallHelper::RemoveRegInfo(config_->product_key + L"\\"));
  EXPECT_TRUE(InstallHelper::RemoveRegInfo(config_->product_key));
  EXPECT_EQ(L";kzr;abc;", List());
}

// The whole removal in place (this test exe is no installed copy, so the
// relaunch from the temp folder fails and the removal goes on here): processes of the game end, those of a game whose id
// merely begins with "kzr" keep running.
TEST_F(UninstallStepsTest, RemovalEndsOnlyTheGamesProcesses) {
  LayGameFiles();
  const std::wstring sibling_dir = config_->data_dir + L"\\kzr2";
  ASSERT_TRUE(utils::CreateDirectoryTree(sibling_dir));
  // The name is none of those LayGameFiles writes, so the process has to be recognised by its
  // directory and not by a known file name.
  const std::wstring game_exe = InDir(L"held.exe");
  const std::wstring sibling_exe = sibling_dir + L"\\kzr2.exe";
  for (const std::wstring* exe : {&game_exe, &sibling_exe}) {
    // The children are copies of this test exe, because only it understands --child=hold.
    ASSERT_TRUE(::CopyFileW(test_support::SelfPath().c_str(), exe->c_str(), FALSE));
  }
  auto start = [](const std::wstring& exe) {
    // CreateProcessW may write into the command line, so it gets a mutable buffer. The quotes keep
    // a path with spaces in one piece.
    std::wstring line = L"\"" + exe + L"\" --child=hold";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
      // The explicit HANDLE gives both returns of the lambda the same type, which its deduced
      // return type requires.
      return HANDLE(nullptr);
    }
    ::CloseHandle(pi.hThread);
    // The caller owns this handle and closes it at the end of the test.
    return pi.hProcess;
  };
  HANDLE game = start(game_exe);
  HANDLE sibling = start(sibling_exe);
  ASSERT_TRUE(game && sibling);
  // The children must be running (their module known) before the scan.
  ASSERT_EQ(DWORD{WAIT_TIMEOUT}, ::WaitForSingleObject(game, 2000));

  // With kzr2 listed too, kzr is not the only game, and the list must come out as ";kzr2;".
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                                  L";kzr;kzr2;"));
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->game_key, L"InstallDir",
                                  config_->install_dir));
  NewLog();
  EXPECT_TRUE(InstallHelper::Uninstall());

  // Twenty seconds are well below the child's sixty, so a child that was never ended fails here by
  // timeout.
  EXPECT_EQ(DWORD{WAIT_OBJECT_0}, ::WaitForSingleObject(game, 20000));
  // Starts at a value that is not expected, so a failing GetExitCodeProcess cannot pass for exit
  // code 0.
  DWORD code = 99;
  ::GetExitCodeProcess(game, &code);
  EXPECT_EQ(DWORD{0}, code) << "ended by the uninstall, not by itself";
  EXPECT_EQ(DWORD{WAIT_TIMEOUT}, ::WaitForSingleObject(sibling, 0)) << "kzr2 was ended too";
  ::TerminateProcess(sibling, 0);
  ::WaitForSingleObject(sibling, 20000);
  ::CloseHandle(game);
  ::CloseHandle(sibling);

  EXPECT_EQ(L";kzr2;", List());
  HKEY key = nullptr;
  EXPECT_NE(ERROR_SUCCESS,
            ::RegOpenKeyExW(HKEY_CURRENT_USER, config_->game_key.c_str(), 0, KEY_READ, &key));
  EXPECT_FALSE(utils::PathExists(InDir(L"kzr.exe")));
  // held.exe is none of the game's files: the directory stays for it.
  EXPECT_TRUE(utils::PathExists(game_exe));
  const std::string log = NewLog();
  // The positions of the two log lines show the order of the steps: a running exe cannot be
  // deleted, so the processes have to end first.
  const size_t kill = log.find("KillRelatedProcess, kill: ");
  const size_t remove = log.find("_RemoveInstalledDir, delete: ");
  EXPECT_NE(std::string::npos, kill) << log;
  EXPECT_NE(std::string::npos, remove) << log;
  EXPECT_LT(kill, remove) << "files removed before the game's process ended";
  EXPECT_EQ(std::string::npos, log.find("kzr2.exe")) << log;
  // No "kzr.exe" beside this test exe to copy: the removal ran in place.
  EXPECT_NE(std::string::npos, log.find("InstallHelper::EnsureRunTempDir, copy to temp path failed."))
      << log;
}

// Paths built on an unresolved data folder sit at the root of a drive: the
// uninstall touches nothing there.
TEST_F(UninstallStepsTest, NoDataDirectoryNoRemoval) {
  ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
  const std::wstring root_dir = L"\\kzr";
  ASSERT_TRUE(utils::CreateDirectoryTree(root_dir));
  ASSERT_TRUE(WriteFileBytes(root_dir + L"\\kzr.exe", "x"));
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->product_key, L"InstalledGameIds",
                                  L";kzr;abc;"));
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, config_->game_key, L"From", L"x"));
  for (const wchar_t* data_dir : {L"", L"\\", L"C:\\"}) {
    config_->data_dir = data_dir;
    // All three data directories lead to the same folder: "" gives "\kzr", "\" gives "\kzr", and
    // "C:\" gives "C:\kzr". A removal that went ahead would therefore hit the file laid above.
    config_->install_dir = config_->data_dir + (config_->data_dir.empty() ? L"\\kzr" : L"kzr");
    config_->utils_dir = config_->data_dir + L"\\Utils";
    NewLog();
    // The command's entry point and the helper each check the data directory and log their own
    // refusal, so both are called and both lines are expected.
    control()->RunUninstall();
    EXPECT_FALSE(InstallHelper::Uninstall());
    EXPECT_EQ(L";kzr;abc;", List()) << data_dir;
    EXPECT_EQ(L"x", utils::ReadRegText(HKEY_CURRENT_USER, config_->game_key, L"From")) << data_dir;
    EXPECT_TRUE(utils::PathExists(L"C:\\kzr\\kzr.exe")) << data_dir;
    const std::string log = NewLog();
    EXPECT_NE(std::string::npos, log.find("MainControl::RunUninstall, no data directory")) << log;
    EXPECT_NE(std::string::npos, log.find("InstallHelper::Uninstall, no data directory")) << log;
  }
  // This folder lies outside the scratch family, where TearDown does not reach.
  utils::DeleteDirectoryTree(L"C:\\kzr");
}

}  // namespace
