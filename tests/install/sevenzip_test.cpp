// The 7z binding with our 7z.dll stand-in, against archives made by 7zz
// (tests/install/make_archive_fixtures.py).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/sevenzip.h"
#include "install/sevenzip_callbacks.h"
#include "tests/install/archive_test_util.h"
#include "tests/support/test_support.h"

namespace {

using archive_test::Fixture;
using archive_test::IsFolder;
using archive_test::ListFolder;
using archive_test::SourceBytes;
using test_support::FileExists;
using test_support::MakeTempDir;
using test_support::ReadFileBytes;

std::wstring SevenZipDll() { return test_fixtures::WindowsPath(NQ_SEVENZIP_DLL); }

class SevenZipTest : public testing::Test {
 protected:
  // Once per suite is enough, as the library stays loaded for the whole process. For the same
  // reason the tests that need a process without it, or with another first path, use child
  // processes.
  static void SetUpTestSuite() { ASSERT_TRUE(Load7zLibrary(SevenZipDll())); }
};

// 2021-06-01 12:00:00 UTC, the time the fixture script gives its 7z sources.
constexpr uint64_t kFixtureFileTime = 132670224000000000ull;

// Joins the two halves of the FILETIME into one count of 100 ns steps. A file that cannot be
// queried gives 0, which never equals the fixture time, so a missing file fails the comparison.
uint64_t LastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

// Neither "new" nor "dest" exists yet: the extraction has to make the whole chain of folders.
TEST_F(SevenZipTest, FilesFoldersAndTimesArrive) {
  std::wstring dest = MakeTempDir(L"7z_basic") + L"\\new\\dest";
  ASSERT_EQ(0, Extract7zArchive(Fixture("basic.7z"), dest));
  // The listing covers the top level only, so a/b.txt appears through its folder and is read
  // separately below.
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"empty.txt", L"one.txt", L"random.bin"}),
            ListFolder(dest));
  for (const char* name : {"one.txt", "random.bin", "empty.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SourceBytes(name), ReadFileBytes(dest + L"\\" + base::Utf8ToWide(name)));
    EXPECT_EQ(kFixtureFileTime, LastWriteTime(dest + L"\\" + base::Utf8ToWide(name)));
  }
  EXPECT_TRUE(IsFolder(dest + L"\\a"));
  EXPECT_EQ(SourceBytes("a/b.txt"), ReadFileBytes(dest + L"\\a\\b.txt"));
}

// The archive gives its item no name, so the extraction has to supply one; without it the target
// would be the destination folder itself.
TEST_F(SevenZipTest, ItemWithoutPathIsWrittenAsContent) {
  std::wstring dest = MakeTempDir(L"7z_content");
  ASSERT_EQ(0, Extract7zArchive(Fixture("content.7z"), dest));
  EXPECT_EQ(std::vector<std::wstring>{L"[Content]"}, ListFolder(dest));
  EXPECT_EQ(SourceBytes("two.txt"), ReadFileBytes(dest + L"\\[Content]"));
}

TEST_F(SevenZipTest, ReadOnlyFileIsReplaced) {
  std::wstring dest = MakeTempDir(L"7z_readonly");
  std::wstring path = dest + L"\\ui.ui";
  // The old text is longer than the new one, so a file written over without being cut would keep a
  // tail and fail the comparison.
  ASSERT_TRUE(test_support::WriteFileBytes(path, "old skin package, longer than the new one\n"));
  // Windows refuses to open a read-only file for writing, so the extraction has to deal with the
  // attribute before it can replace the file.
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(0, Extract7zArchive(Fixture("readonly.7z"), dest));
  EXPECT_EQ("new skin package\n", ReadFileBytes(path));
  // The archive's item is read-only itself (packed with mode 0444), so a
  // second run meets a read-only file it made.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Confirms that the first run left the file read-only; otherwise the second run would not test
  // what it is meant to.
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(0, Extract7zArchive(Fixture("readonly.7z"), dest));
  EXPECT_EQ("new skin package\n", ReadFileBytes(path));
}

TEST_F(SevenZipTest, FileThatCannotBeReplacedAbortsTheExtraction) {
  std::wstring dest = MakeTempDir(L"7z_locked");
  std::wstring path = dest + L"\\ui.ui";
  ASSERT_TRUE(test_support::WriteFileBytes(path, "in use\n"));
  // The handle shares reading only, so while it is open the file can be neither opened for writing
  // nor deleted or renamed.
  HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  // The failure has to reach the caller as -1 and the old content has to survive; a skipped item
  // reported as success would leave a mixed installation.
  EXPECT_EQ(-1, Extract7zArchive(Fixture("readonly.7z"), dest));
  ::CloseHandle(held);
  EXPECT_EQ("in use\n", ReadFileBytes(path));
}

TEST_F(SevenZipTest, ArchivesThatCannotBeReadFail) {
  static const struct {
    const char* file;
    const char* what;
  } kCases[] = {
      {"encrypted.7z", "encrypted data: the password request is refused"},
      {"encrypted_names.7z", "encrypted header: the open callback refuses the password"},
      {"lzma.7z", "another coder"},
      {"packed_header.7z", "an encoded (LZMA) header"},
      {"crc_error.7z", "data that fail their CRC"},
      {"truncated.7z", "cut in half"},
      {"mixed.zip", "a zip, not a 7z archive"},
      {"no_such.7z", "no file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh folder, so a file left by one archive cannot be blamed on the next.
    std::wstring dest = MakeTempDir(L"7z_fail");
    EXPECT_EQ(-1, Extract7zArchive(Fixture(c.file), dest));
    // A wrong checksum shows only after the data have been read, when part of the file may already
    // be on disk, so a failed item has to be removed again.
    EXPECT_FALSE(FileExists(dest + L"\\one.txt")) << "no damaged or unreadable file stays";
  }
}

// Item paths that would leave the destination, name a device, or be too long
// for the system: nothing of the item is made.
TEST_F(SevenZipTest, UnsafeItemPathsAreRefused) {
  std::vector<std::string> files = {"escape_parent.7z", "escape_rooted.7z", "escape_drive.7z",
                                    "long_name.7z"};
  for (const auto& c : archive_test::kDeviceFixtures) {
    // Device names used as folders are left out here; only the fixtures with a device name as a
    // file are added, by key.
    if (!c.folder) files.push_back(std::string("device_") + c.key + ".7z");
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::wstring root = MakeTempDir(L"7z_escape");
    // The destination lies one level below the root folder, so an item that climbs out by one
    // parent lands where the listing of the root shows it.
    std::wstring dest = root + L"\\dest";
    EXPECT_EQ(-1, Extract7zArchive(Fixture(file), dest));
    EXPECT_EQ(std::vector<std::wstring>{L"dest"}, ListFolder(root));
    std::vector<std::wstring> inside = ListFolder(dest);
    // Items are handled in turn, so the harmless one.txt may have been written before the refused
    // item stopped the run. Nothing else may be there.
    EXPECT_TRUE(inside.empty() || inside == std::vector<std::wstring>{L"one.txt"});
  }
  // Rooted and drive paths would land outside the temporary folder, where the listings do not
  // look. Z: is the drive Wine maps to the Unix root by default.
  EXPECT_FALSE(FileExists(L"C:\\evil.txt"));
  EXPECT_FALSE(FileExists(L"Z:\\evil.txt"));
}

TEST_F(SevenZipTest, NonAsciiNamesArrive) {
  std::wstring dest = MakeTempDir(L"7z_utf8");
  ASSERT_EQ(0, Extract7zArchive(Fixture("utf8_names.7z"), dest));
  for (const wchar_t* name : archive_test::kUtf8Names) {
    SCOPED_TRACE(archive_test::Narrow(name));
    std::wstring entry = name;
    // Each fixture file contains its own entry name, written with forward slashes. Swapped or
    // wrongly decoded names therefore show up as wrong content, not only as missing files.
    std::replace(entry.begin(), entry.end(), L'\\', L'/');
    EXPECT_EQ(archive_test::Narrow(entry), ReadFileBytes(dest + L"\\" + name));
  }
}

TEST_F(SevenZipTest, PasswordRequestsAreRefused) {
  // Both callbacks answer every password request with E_ABORT: no password
  // is ever defined, so encrypted archives fail.
  base::ComPtr<sevenzip::IArchiveOpenCallback> open;
  *open.Receive() = new CArchiveOpenCallback();
  base::ComPtr<sevenzip::ICryptoGetTextPassword> ask;
  // 7-Zip asks the open callback for this interface when it meets an encrypted header, so the test
  // takes the same way in.
  ASSERT_EQ(S_OK, open->QueryInterface(sevenzip::kIidCryptoGetTextPassword, ask.ReceiveVoid()));
  BSTR password = nullptr;
  EXPECT_EQ(E_ABORT, ask->CryptoGetTextPassword(&password));
  // No string may be handed out together with the error, as a caller that sees a failure would not
  // free it.
  EXPECT_EQ(nullptr, password);
}

TEST_F(SevenZipTest, ProgressReachesTheListener) {
  struct Listener : I7zExtractListener {
    void OnTotal(uint64_t bytes) override { total = bytes; }
    void OnCompleted(uint64_t bytes) override { completed = bytes; }
    uint64_t total = 0, completed = 0;
  } listener;
  std::wstring dest = MakeTempDir(L"7z_progress");
  ASSERT_EQ(0, Extract7zArchive(Fixture("basic.7z"), dest, &listener));
  // The total is the unpacked size of the files. The folder and empty.txt add nothing, so three
  // files make up the sum, and the completed count has to end at the same value.
  uint64_t expected = SourceBytes("one.txt").size() + SourceBytes("random.bin").size() +
                      SourceBytes("a/b.txt").size();
  EXPECT_EQ(expected, listener.total);
  EXPECT_EQ(expected, listener.completed);
}

// The child never loads the library, so the call must return -1 instead of calling into a module
// that is not there.
TEST_CHILD(extract_7z_without_library) {
  return Extract7zArchive(args.at(0), args.at(1)) == -1 ? 0 : 1;
}

TEST(SevenZipLibraryTest, NothingIsExtractedWithoutALoadedLibrary) {
  std::wstring dest = MakeTempDir(L"7z_nolib");
  EXPECT_EQ(0, test_support::RunChild("extract_7z_without_library",
                                      L"\"" + Fixture("basic.7z") + L"\" \"" + dest + L"\""));
  EXPECT_TRUE(ListFolder(dest).empty());
}

TEST_CHILD(load_7z_twice) {
  // The first module stays; a second path is not even looked at.
  if (!Load7zLibrary(args.at(0))) return 1;
  // The path does not exist, so true can only mean that the library already loaded was kept.
  if (!Load7zLibrary(L"C:\\no\\such\\7z.dll")) return 2;
  wchar_t loaded[MAX_PATH] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"7z.dll"), loaded, MAX_PATH);
  // Windows paths ignore case, so the comparison does too. Had no module been found, the buffer
  // would still be empty and the child would end with 3.
  return _wcsicmp(loaded, args.at(0).c_str()) == 0 ? 0 : 3;
}

TEST(SevenZipLibraryTest, LoadedOncePerProcess) {
  EXPECT_EQ(0, test_support::RunChild("load_7z_twice", L"\"" + SevenZipDll() + L"\""));
}

// Exit code 0 stands for the expected refusal, so the parent can compare with 0 as in the other
// child tests.
TEST_CHILD(load_7z_missing) { return Load7zLibrary(args.at(0)) ? 1 : 0; }

TEST(SevenZipLibraryTest, MissingLibraryDoesNotLoad) {
  EXPECT_EQ(0, test_support::RunChild("load_7z_missing", L"C:\\no\\such\\7z.dll"));
}

}  // namespace
