/*
 * Checks the utils helpers for files, folders, resources, paths, local time, random numbers and
 * browser commands against the real file system, registry and C runtime, with no fakes in between.
 * Scratch files go to folders from MakeTempDir or to temp subfolders that carry the process id.
 * HoldOpen and PendingRenames serve the deletion cases: the first keeps a file busy, the second
 * shows whether its removal was queued for the next restart. The helpers report failure by false,
 * an empty string or a negative number, and the cases pin down which inputs lead there.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <vector>

#include "app/resource_ids.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "tests/support/test_support.h"
#include "utils/browser_command.h"
#include "utils/utils.h"

namespace {

using test_support::FileExists;
using test_support::MakeTempDir;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// Opens |path| so that nobody can delete it while the handle lives.
base::ScopedKernelHandle HoldOpen(const std::wstring& path) {
  // FILE_SHARE_DELETE and FILE_SHARE_WRITE are left out, so deleting or overwriting the file fails
  // with a sharing violation, while others can still open it for reading. Callers assert on the
  // handle first, since without it the file would not be busy at all.
  return base::ScopedKernelHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
}

// The pending renames the system keeps for the next restart, as one text.
std::wstring PendingRenames() {
  // A key that cannot be opened or a missing value gives an empty text, so a search in it finds
  // nothing and the calling test fails.
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  DWORD bytes = 0;
  std::wstring text;
  // The first call passes no buffer and only learns the size in bytes; the second fills the text.
  // The value is a list of null-separated strings, and std::wstring keeps those nulls, so find
  // looks through the whole list and not just its first entry.
  if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) ==
      ERROR_SUCCESS) {
    text.resize(bytes / sizeof(wchar_t));
    ::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(text.data()), &bytes);
  }
  ::RegCloseKey(key);
  // Paths are compared without regard to letter case, so callers must lower what they search for
  // too.
  return base::ToLowerW(text);
}

TEST(FilesTest, SaveDataToFileResults) {
  const std::wstring dir = MakeTempDir(L"save");
  const std::wstring path = dir + L"\\out.bin";
  // The length is given because the literal holds a null that would otherwise end it: a, null, b,
  // CR, LF and c make 6 bytes.
  const std::string bytes("a\0b\r\nc", 6);  // byte mode: no newline translation
  EXPECT_EQ(utils::SaveDataToFile(path, bytes), 6);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(utils::SaveDataToFile(path, "xy"), 2);  // truncated, not appended
  EXPECT_EQ(ReadFileBytes(path), "xy");
  EXPECT_EQ(utils::SaveDataToFile(path, ""), 0);
  EXPECT_EQ(ReadFileBytes(path), "");
  // Failure is a negated errno value, which keeps it apart from 0, the valid result of writing no
  // bytes.
  EXPECT_EQ(utils::SaveDataToFile(dir + L"\\missing\\out.bin", "xy"), -ENOENT);
  EXPECT_LT(utils::SaveDataToFile(dir, "xy"), 0);  // a directory cannot be opened for writing
}

TEST(FilesTest, LoadResourceData) {
  std::string bytes = "untouched";
  ASSERT_TRUE(utils::LoadResourceData(::GetModuleHandleW(nullptr), IDR_GAME_CONFIG, L"FILERES",
                                      &bytes));
  // The content is checked by its first byte and one key only, so the resource may change
  // otherwise without breaking this test.
  EXPECT_EQ(bytes.front(), '{');
  EXPECT_NE(bytes.find("\"info_version\""), std::string::npos);

  std::string out = "untouched";
  // A lookup that fails, by an unknown id or by a wrong type, must leave the caller's string as it
  // was.
  EXPECT_FALSE(utils::LoadResourceData(::GetModuleHandleW(nullptr), 9999, L"FILERES", &out));
  EXPECT_FALSE(
      utils::LoadResourceData(::GetModuleHandleW(nullptr), IDR_GAME_CONFIG, L"OTHER", &out));
  EXPECT_EQ(out, "untouched");
}

TEST(FilesTest, DeleteFileForceAndOrDefer) {
  const std::wstring dir = MakeTempDir(L"delete");
  const std::wstring read_only = dir + L"\\read_only.txt";
  ASSERT_TRUE(WriteFileBytes(read_only, "r"));
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  // DeleteFileW alone refuses a read-only file, so the helper has to get past the attribute by
  // itself.
  EXPECT_TRUE(utils::DeleteFileForce(read_only));
  EXPECT_FALSE(FileExists(read_only));
  // A file that is already absent counts as deleted; callers need not look first.
  EXPECT_TRUE(utils::DeleteFileForce(dir + L"\\never_there.txt"));

  ASSERT_TRUE(WriteFileBytes(read_only, "r"));
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(utils::DeleteFileOrDefer(read_only));
  EXPECT_FALSE(FileExists(read_only));
  EXPECT_TRUE(utils::DeleteFileOrDefer(dir + L"\\never_there.txt"));

  const std::wstring busy = dir + L"\\busy.txt";
  ASSERT_TRUE(WriteFileBytes(busy, "b"));
  {
    base::ScopedKernelHandle holder = HoldOpen(busy);
    ASSERT_TRUE(holder);
    // The result tells whether the file is gone now. A removal that is merely queued for the
    // restart is therefore false, and the file is still there. The queue lies under
    // HKEY_LOCAL_MACHINE, so the test needs an account that may write there.
    EXPECT_FALSE(utils::DeleteFileOrDefer(busy));
    EXPECT_TRUE(FileExists(busy));
    EXPECT_NE(PendingRenames().find(base::ToLowerW(busy)), std::wstring::npos);
  }
}

TEST(FilesTest, DeleteDirectoryTreeLeavesOnlyWhatIsInUse) {
  const std::wstring dir = MakeTempDir(L"tree");
  const std::wstring root = dir + L"\\root";
  // Parents come before their children because CreateDirectoryW makes one level at a time; the
  // empty entry makes the root itself.
  for (const wchar_t* sub : {L"", L"\\a", L"\\a\\b", L"\\c"}) {
    ASSERT_TRUE(::CreateDirectoryW((root + sub).c_str(), nullptr));
  }
  for (const wchar_t* file : {L"\\1.txt", L"\\a\\2.txt", L"\\a\\b\\3.txt", L"\\c\\4.txt"}) {
    ASSERT_TRUE(WriteFileBytes(root + file, "x"));
  }
  ::SetFileAttributesW((root + L"\\a\\2.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW((root + L"\\c").c_str(), FILE_ATTRIBUTE_READONLY);
  {
    // The busy file lies at the deepest level, so its folders a\b, a and root have to stay with
    // it, while the siblings on the way must still go.
    base::ScopedKernelHandle holder = HoldOpen(root + L"\\a\\b\\3.txt");
    ASSERT_TRUE(holder);
    // Unlike DeleteFileOrDefer, the tree call gives true although a busy file remains; that file
    // is queued for the restart instead.
    EXPECT_TRUE(utils::DeleteDirectoryTree(root));
    EXPECT_TRUE(FileExists(root + L"\\a\\b\\3.txt"));
    EXPECT_FALSE(FileExists(root + L"\\1.txt"));
    EXPECT_FALSE(FileExists(root + L"\\a\\2.txt"));
    // The read-only attribute on a folder must not stop the removal either.
    EXPECT_FALSE(FileExists(root + L"\\c"));
    EXPECT_NE(PendingRenames().find(base::ToLowerW(root + L"\\a\\b\\3.txt")), std::wstring::npos);
  }
  // With the holder closed, a second call clears what the first had to leave.
  EXPECT_TRUE(utils::DeleteDirectoryTree(root));
  EXPECT_FALSE(FileExists(root));

  EXPECT_FALSE(utils::DeleteDirectoryTree(L""));
  // 3 + 257 characters make 260, which is MAX_PATH and leaves no room for the closing null, so the
  // path is refused. An empty path is refused as well, but a missing folder counts as deleted.
  EXPECT_FALSE(utils::DeleteDirectoryTree(L"C:\\" + std::wstring(257, L'x')));
  EXPECT_TRUE(utils::DeleteDirectoryTree(dir + L"\\never_there"));
}

// A linked directory inside the tree is removed as a link; what it points to
// stays.
TEST(FilesTest, DeleteDirectoryTreeDoesNotEnterLinks) {
  const std::wstring dir = MakeTempDir(L"links");
  const std::wstring outside = dir + L"\\outside";
  const std::wstring root = dir + L"\\root";
  ASSERT_TRUE(::CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(outside + L"\\keep.txt", "keep"));
  // Wine reports success but makes no link; the case runs where links exist.
  ::CreateSymbolicLinkW((root + L"\\link").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  // GetFileAttributesW describes the link and not its target, so the reparse flag shows whether a
  // real link was made. Making one can also fail for want of a privilege, and the test is then
  // skipped as well.
  const DWORD attributes = ::GetFileAttributesW((root + L"\\link").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no directory links on this system";
  }
  // If the walk entered the link, it would delete keep.txt in the folder outside.
  EXPECT_TRUE(utils::DeleteDirectoryTree(root));
  EXPECT_EQ(ReadFileBytes(outside + L"\\keep.txt"), "keep");
}

TEST(FilesTest, ShellDeleteDirectory) {
  const std::wstring dir = MakeTempDir(L"shelldel");
  const std::wstring root = dir + L"\\root";
  ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\sub").c_str(), nullptr));
  // The file one level down makes sure that a folder with content is removed, not just an empty
  // one.
  ASSERT_TRUE(WriteFileBytes(root + L"\\sub\\f.txt", "x"));
  EXPECT_TRUE(utils::ShellDeleteDirectory(root));
  EXPECT_FALSE(FileExists(root));
  EXPECT_FALSE(utils::ShellDeleteDirectory(L""));
}

TEST(FilesTest, CopyFileToTempDirAvoidsABusyDestination) {
  const std::wstring dir = MakeTempDir(L"copysrc");
  const std::wstring source = dir + L"\\kzr.exe";
  ASSERT_TRUE(WriteFileBytes(source, "payload"));
  // The process id keeps test runs that overlap from using the same temp folder.
  const std::wstring subdir = base::StrPrintf(L"nq_copy_%lu", ::GetCurrentProcessId());
  const std::wstring temp_dir = utils::GetTempSubPath(subdir, false);
  ASSERT_FALSE(temp_dir.empty());

  const std::wstring first = utils::CopyFileToTempDir(source, subdir);
  EXPECT_EQ(first, temp_dir + L"\\kzr.exe");
  EXPECT_EQ(ReadFileBytes(first), "payload");
  // An idle earlier copy is simply replaced.
  EXPECT_EQ(utils::CopyFileToTempDir(source, subdir), first);

  {
    // The open handle keeps the first copy from being overwritten, so the helper has to choose
    // another name: the same path with a dash and the current time in seconds.
    base::ScopedKernelHandle holder = HoldOpen(first);
    ASSERT_TRUE(holder);
    // The clock is read on both sides of the call, since a second may pass during it. With
    // 1700000000 before and 1700000001 after, either number is a valid suffix.
    const time_t before = time(nullptr);
    const std::wstring second = utils::CopyFileToTempDir(source, subdir);
    const time_t after = time(nullptr);
    std::wsmatch m;
    const std::wstring pattern = L"kzr\\.exe-(\\d+)$";
    ASSERT_TRUE(std::regex_search(second, m, std::wregex(pattern))) << base::WideToUtf8(second);
    EXPECT_EQ(second.substr(0, first.size() + 1), first + L"-");
    // unsigned long has 32 bits on Windows, which holds seconds since 1970 until the year 2106.
    const unsigned long seconds = std::stoul(m[1].str());
    EXPECT_GE(seconds, static_cast<unsigned long>(before));
    EXPECT_LE(seconds, static_cast<unsigned long>(after));
    EXPECT_EQ(ReadFileBytes(second), "payload");
  }

  EXPECT_EQ(utils::CopyFileToTempDir(dir + L"\\missing.exe", subdir), L"");
  // The holder has left its scope by now; while it lived, the first copy could not have been
  // removed.
  utils::DeleteDirectoryTree(temp_dir);
}

TEST(FilesTest, PathHelpers) {
  // The root keeps its backslash, a bare file name has no folder, and a path that ends in a
  // backslash loses just that backslash, not its last folder.
  static const struct {
    const wchar_t* path;
    const wchar_t* dir;
  } kCases[] = {
      {L"C:\\a\\b\\kzr.exe", L"C:\\a\\b"},
      {L"C:\\kzr.exe", L"C:\\"},
      {L"kzr.exe", L""},
      {L"C:\\a\\b\\", L"C:\\a\\b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.path));
    EXPECT_EQ(utils::GetDirOfPath(c.path), c.dir);
  }
  // 303 characters are more than MAX_PATH allows, and the result is empty rather than a shortened
  // path.
  EXPECT_EQ(utils::GetDirOfPath(L"C:\\" + std::wstring(300, L'x')), L"");

  const std::wstring self = test_support::SelfPath();
  EXPECT_EQ(utils::GetModulePath(), self);
  EXPECT_EQ(utils::GetModuleDir(), utils::GetDirOfPath(self));
  // A null module stands for the running executable, as it does for GetModuleHandleW.
  EXPECT_EQ(utils::GetModuleDirPath(nullptr, L"x.txt", false),
            utils::GetDirOfPath(self) + L"\\x.txt");
  EXPECT_EQ(utils::CombinePath(L"C:\\a", L"b", false), L"C:\\a\\b");
  // The parts are joined and then resolved: C:\a\..\b becomes C:\b, and the backslash already
  // there is not doubled.
  EXPECT_EQ(utils::CombinePath(L"C:\\a\\", L"..\\b", false), L"C:\\b");
}

TEST(FilesTest, KnownFolders) {
  wchar_t appdata[MAX_PATH] = {};
  ASSERT_TRUE(::GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH));
  EXPECT_EQ(utils::GetAppDataPath(L"Brevplay", false), std::wstring(appdata) + L"\\Brevplay");
  // The place of these folders differs by user and system, so just the tail of the path is looked
  // for.
  EXPECT_NE(utils::GetDesktopPath(L"x.lnk", false).find(L"\\Desktop\\x.lnk"), std::wstring::npos);
  EXPECT_NE(utils::GetProgramsPath(L"Velmora", false).find(L"\\Programs\\Velmora"),
            std::wstring::npos);

  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // Neither of the two inner levels exists yet, so the helper must make the parents as well.
  const std::wstring name = base::StrPrintf(L"nq_known_%lu\\a\\b", ::GetCurrentProcessId());
  const std::wstring created = utils::GetTempSubPath(name, true);
  // GetTempPathW ends its text with a backslash, so the name follows directly.
  EXPECT_EQ(created, std::wstring(temp) + name);
  EXPECT_TRUE(::PathIsDirectoryW(created.c_str()));
  // The removal starts at the top folder; starting at the path in created would leave the two
  // levels above it.
  utils::DeleteDirectoryTree(utils::GetTempSubPath(
      base::StrPrintf(L"nq_known_%lu", ::GetCurrentProcessId()), false));

  // A directory that cannot be made: a file is in the way.
  const std::wstring dir = MakeTempDir(L"known");
  ASSERT_TRUE(WriteFileBytes(dir + L"\\file", "x"));
  // An empty result tells the caller that the folder is not there; the joined path would look like
  // success.
  EXPECT_EQ(utils::CombinePath(dir, L"file\\sub", true), L"");
}

TEST(FilesTest, NowText) {
  const std::wstring text = utils::GetNowText();
  ASSERT_TRUE(std::regex_match(base::WideToUtf8(text),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << base::WideToUtf8(text);
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  // Just year and month are compared, because the seconds can turn between the two clock reads. In
  // "2024-03-09 07:05:01" they stand at offsets 0 and 5.
  EXPECT_EQ(std::stoi(text.substr(0, 4)), now.wYear);
  EXPECT_EQ(std::stoi(text.substr(5, 2)), now.wMonth);
}

TEST(FilesTest, RandomInRangeDrawSequence) {
  // The cases include a range that begins below zero and an empty one, 100 to 100, which must give
  // 100.
  static const struct {
    unsigned seed;
    int low;
    int high;
  } kCases[] = {{1, 0, 3}, {7, 0, 3}, {42, 10, 20}, {99, -5, 5}, {1234, 0, 1}, {5, 100, 100}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seed);
    srand(c.seed);
    // The highest index used below is 3 + more, at most 102, so 110 recorded draws are enough.
    std::vector<int> draws(110);
    for (int& d : draws) d = rand();
    // The first two draws are thrown away and the third sets how many more follow. Draws run from
    // 0 to 32767: 0 gives 1, and 32767 gives 99.997, cut to 99.
    const int more = static_cast<int>(draws[2] / 32768.0 * 99 + 1);
    ASSERT_GE(more, 1);
    ASSERT_LE(more, 99);
    // The last of the further draws is scaled to the range. A draw of 16384 with 10 to 20 gives
    // 0.5 * 10 + 10 = 15. The cast cuts toward zero, so -4.7 becomes -4, and high itself is not
    // reached unless it equals low.
    const int expected =
        static_cast<int>(draws[2 + more] / 32768.0 * (c.high - c.low) + c.low);
    // The same seed repeats the recorded sequence, so the call sees the very draws used for the
    // expectation. It uses up indices 0 to 2 + more, and the next rand() must return the one
    // after.
    srand(c.seed);
    EXPECT_EQ(utils::RandomInRange(c.low, c.high), expected);
    EXPECT_EQ(rand(), draws[3 + more]) << "the call makes exactly 3 + n draws";
  }
  // A fixed seed makes the 300 values the same on each run with the same runtime. The upper end is
  // exclusive: 0, 1 and 2 must appear, and 3 must not.
  srand(2024);
  bool seen[3] = {};
  for (int i = 0; i < 300; ++i) {
    const int value = utils::RandomInRange(0, 3);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 3);
    seen[value] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(FilesTest, BrowserPathFromCommand) {
  // The path ends with the first ".exe" and loses its quotes; where none is found, the whole
  // command comes back, arguments included.
  static const struct {
    const wchar_t* command;
    const wchar_t* path;
  } kCases[] = {
      {L"\"C:\\B\\b.exe\" -osint -url \"%1\"", L"C:\\B\\b.exe"},
      {L"C:\\B\\b.exe -url %1", L"C:\\B\\b.exe"},
      {L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"",
       L"C:\\windows\\system32\\winebrowser.exe"},
      {L"C:\\My.exe files\\b.exe %1", L"C:\\My.exe"},  // the first ".exe" cuts
      {L"C:\\B\\b.EXE %1", L"C:\\B\\b.EXE %1"},        // exact lower case only
      {L".exe", L".exe"},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.command));
    EXPECT_EQ(utils::BrowserPathFromCommand(c.command), c.path);
  }
}

// The association's own arguments stay, with the address in the place of
// its "%1".
TEST(FilesTest, BrowserParameters) {
  // Both %1 and %L mark the place of the address. Quotes around "%1" go with it, since the address
  // brings its own, and %* is taken out, which leaves the two spaces after -new.
  static const struct {
    const wchar_t* command;
    const wchar_t* parameters;
  } kCases[] = {
      {L"\"C:\\B\\b.exe\" -osint -url \"%1\"", L"-osint -url \"A\""},
      {L"\"C:\\B\\chrome.exe\" --single-argument %1", L"--single-argument \"A\""},
      {L"C:\\B\\b.exe %L", L"\"A\""},
      {L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"", L"\"A\""},
      {L"\"C:\\B\\b.exe\" -new %* %1", L"-new  \"A\""},
      {L"\"C:\\B\\b.exe\"", L"\"A\""},  // no place named: appended
      {L"C:\\B\\b.exe -x", L"-x \"A\""},
      {L"", L"\"A\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.command));
    EXPECT_EQ(utils::BrowserParameters(c.command, L"\"A\""), c.parameters);
  }
}

// One argument whatever the address holds, read back by the system's own
// command-line rules; nothing that reads as a switch.
TEST(FilesTest, BrowserArgument) {
  // Spaces, quotes and control characters are percent-encoded, while other characters, such as the
  // Chinese one, pass unchanged. Backslashes before the closing quote are doubled, because the
  // system's rules halve them there: four are read back as two. A leading dash or slash is
  // refused; " --flag" is accepted, as it then begins with %20.
  static const struct {
    const wchar_t* url;
    const wchar_t* argument;  // empty: refused
    const wchar_t* read;      // what the browser reads from it
  } kCases[] = {
      {L"http://g.test/a?b=1&c=2", L"\"http://g.test/a?b=1&c=2\"", L"http://g.test/a?b=1&c=2"},
      {L"http://g.test/a b\"c", L"\"http://g.test/a%20b%22c\"", L"http://g.test/a%20b%22c"},
      {L"http://g.test/\r\n\t\x7f", L"\"http://g.test/%0D%0A%09%7F\"", L"http://g.test/%0D%0A%09%7F"},
      {L"http://g.test/dir\\\\", L"\"http://g.test/dir\\\\\\\\\"", L"http://g.test/dir\\\\"},
      {L"http://g.test/维", L"\"http://g.test/维\"", L"http://g.test/维"},
      {L" --flag", L"\"%20--flag\"", L"%20--flag"},
      {L"--flag=x", L"", nullptr},
      {L"-flag", L"", nullptr},
      {L"/c calc", L"", nullptr},
      {L"", L"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.url));
    const std::wstring argument = utils::BrowserArgument(c.url);
    EXPECT_EQ(argument, c.argument);
    if (!c.read) continue;
    int count = 0;
    // A program name is put in front because the system reads the first item by simpler rules,
    // without backslash escapes. The result is one block, freed by a single LocalFree.
    wchar_t** args = ::CommandLineToArgvW((L"b.exe " + argument).c_str(), &count);
    ASSERT_NE(args, nullptr);
    // The program name and one argument make two; a higher count would mean that the address had
    // split.
    EXPECT_EQ(count, 2);
    if (count == 2) {
      EXPECT_EQ(std::wstring(args[1]), c.read);
    }
    ::LocalFree(args);
  }
}

}  // namespace
