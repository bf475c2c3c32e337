// The zip reader against archives made by Info-ZIP and Python's zipfile
// (tests/install/make_archive_fixtures.py), some with one field damaged.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/archive_path.h"
#include "install/zip_archive.h"
#include "tests/install/archive_test_util.h"
#include "tests/support/test_support.h"

namespace {

using archive_test::Fixture;
using archive_test::ListFolder;
using archive_test::SourceBytes;
using test_support::FileExists;
using test_support::MakeTempDir;
using test_support::ReadFileBytes;

// The boundary in numbers: a comment of 65534 bytes puts the record 65534 + 22 = 65556 bytes
// before the end, just within reach, while 65535 gives 65557 and the archive does not open.
TEST(ZipArchiveTest, EndRecordIsSearchedWithinTheWindowOnly) {
  // The record is 22 bytes; with a comment of N bytes it starts N + 22 bytes
  // before the end, and the search reaches 65556.
  static const struct {
    const char* file;
    bool opens;
  } kCases[] = {
      {"comment_65000.zip", true},
      {"comment_65534.zip", true},
      {"comment_65535.zip", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    ZipArchive archive;
    ASSERT_EQ(c.opens, archive.Open(Fixture(c.file)));
    // The archive that must not open has no entries to check.
    if (!c.opens) continue;
    ASSERT_EQ(1u, archive.entries().size());
    std::string text(archive.GetUncompressedSize(0), '\0');
    ASSERT_TRUE(archive.ReadEntry(0, text.data(), text.size()));
    EXPECT_EQ("comment test\n", text);
  }
}

TEST(ZipArchiveTest, BrokenStructuresAreRejected) {
  std::wstring dir = MakeTempDir(L"zip_reject");
  std::wstring tiny = dir + L"\\tiny.zip";
  // Four signature bytes and 17 zeros make 21 bytes, one short of the 22 of an end record. The
  // length is passed with the literal, and the zeros are added by count because a C string would
  // end at the first one.
  ASSERT_TRUE(test_support::WriteFileBytes(tiny, std::string("PK\x05\x06", 4) + std::string(17, '\0')));
  static const struct {
    std::wstring path;
    const char* what;
  } kCases[] = {
      {Fixture("second_disk.zip"), "end record names disk 1"},
      {Fixture("count_mismatch.zip"), "entry counts differ"},
      {Fixture("bad_central.zip"), "central header signature"},
      {tiny, "21 bytes"},
      {dir + L"\\missing.zip", "no such file"},
      {dir, "a folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ZipArchive archive;
    // A failed Open leaves an object that can still be asked: it reports that it is not open, and
    // a lookup finds nothing.
    EXPECT_FALSE(archive.Open(c.path));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_FALSE(archive.FindEntry(L"one.txt").has_value());
    std::wstring dest = dir + L"\\out";
    // The extraction opens the archive before it touches the destination, so a broken archive
    // costs the caller no clean-up.
    EXPECT_EQ(E_FAIL, ExtractZipArchive(c.path.c_str(), dest.c_str()));
    EXPECT_FALSE(FileExists(dest)) << "nothing is made for an archive that does not open";
  }
}

TEST(ZipArchiveTest, EmptyArchiveExtractsNothing) {
  std::wstring path = Fixture("empty.zip");
  // 22 bytes is a bare end record without comment or entries, the smallest valid zip.
  ASSERT_EQ(22u, ReadFileBytes(path).size());
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(path));
  EXPECT_TRUE(archive.entries().empty());
  // The test does not create the "Utils" folder itself, so the checks below show that extraction
  // makes the destination even when there is nothing to put in it.
  std::wstring dest = MakeTempDir(L"zip_empty") + L"\\Utils";
  EXPECT_EQ(S_OK, ExtractZipArchive(path.c_str(), dest.c_str()));
  EXPECT_TRUE(archive_test::IsFolder(dest));
  EXPECT_TRUE(ListFolder(dest).empty());
}

// A file may come before the entry of its own folder. Its parent is then made for the file, and
// the folder entry that follows must accept that it already exists.
TEST(ZipArchiveTest, FolderEntriesInEitherOrder) {
  static const char* const kFiles[] = {"dirs.zip", "file_first.zip"};
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    std::wstring dest = MakeTempDir(L"zip_dirs");
    ASSERT_EQ(S_OK, ExtractZipArchive(Fixture(file).c_str(), dest.c_str()));
    EXPECT_EQ("inside a\n", ReadFileBytes(dest + L"\\a\\b.txt"));
    EXPECT_TRUE(archive_test::IsFolder(dest + L"\\a"));
  }
}

TEST(ZipArchiveTest, StoredDeflatedAndEmptyFilesMatchTheirSources) {
  std::wstring dest = MakeTempDir(L"zip_mixed");
  ASSERT_EQ(S_OK, ExtractZipArchive(Fixture("mixed.zip").c_str(), dest.c_str()));
  for (const char* name : {"one.txt", "empty.txt", "random.bin"}) {
    SCOPED_TRACE(name);
    // Existence is checked separately because for empty.txt a comparison of bytes alone need not
    // tell an empty file from a missing one. The names are plain ASCII, so widening them character
    // by character is enough.
    ASSERT_TRUE(FileExists(dest + L"\\" + std::wstring(name, name + strlen(name))));
    EXPECT_EQ(SourceBytes(name),
              ReadFileBytes(dest + L"\\" + std::wstring(name, name + strlen(name))));
  }
}

// Extraction stops at the first bad entry and does not roll back: what was written before stays,
// the half-written file is deleted, later entries are not tried. A caller that needs all or
// nothing has to remove the destination itself.
TEST(ZipArchiveTest, SecondOfThreeCorruptKeepsFirstDeletesSecondSkipsThird) {
  std::wstring dest = MakeTempDir(L"zip_corrupt");
  EXPECT_EQ(E_FAIL, ExtractZipArchive(Fixture("corrupt_second.zip").c_str(), dest.c_str()));
  EXPECT_EQ(SourceBytes("one.txt"), ReadFileBytes(dest + L"\\one.txt"));
  EXPECT_FALSE(FileExists(dest + L"\\two.txt"));
  EXPECT_FALSE(FileExists(dest + L"\\three.txt"));
}

TEST(ZipArchiveTest, UnreadableEntriesFailAndLeaveNoFile) {
  static const struct {
    const char* file;
    const char* what;
  } kCases[] = {
      {"encrypted.zip", "encrypted (zip -P)"},
      {"bzip2.zip", "method 12"},
      {"data_past_end.zip", "compressed size runs past the end of the file"},
      {"local_past_end.zip", "local header past the end of the file"},
      {"declared_short.zip", "inflates to more than the declared size"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::wstring dest = MakeTempDir(L"zip_refused");
    EXPECT_EQ(E_FAIL, ExtractZipArchive(Fixture(c.file).c_str(), dest.c_str()));
    EXPECT_TRUE(ListFolder(dest).empty());

    ZipArchive archive;
    // Opening succeeds for each of these archives; the problem appears only when the entry itself
    // is read. That is why both ways to the data, extraction and ReadEntry, are tried.
    ASSERT_TRUE(archive.Open(Fixture(c.file)));
    // The 64 extra bytes act as a guard zone. ReadEntry is told only the declared size, so a
    // decoder that ran past it would change the first 0x7f behind that size.
    std::vector<char> buffer(archive.GetUncompressedSize(0) + 64, '\x7f');
    EXPECT_FALSE(archive.ReadEntry(0, buffer.data(), archive.GetUncompressedSize(0)));
    EXPECT_EQ('\x7f', buffer[archive.GetUncompressedSize(0)]) << "wrote past the declared size";
  }
}

// Names that would leave the destination, name a device, or make a path
// too long for the system: nothing of the entry is made.
TEST(ZipArchiveTest, UnsafeNamesAreRefused) {
  std::vector<std::string> files;
  for (const char* key : {"parent", "nested_parent", "backslash_parent", "dots", "rooted", "drive",
                          "drive_relative", "unc", "parent_folder"}) {
    // Each fixture is an archive named after its case, built as "escape_" plus the key here and
    // "device_" plus the key below.
    files.push_back(std::string("escape_") + key + ".zip");
  }
  for (const auto& c : archive_test::kDeviceFixtures) files.push_back(std::string("device_") + c.key + ".zip");
  files.push_back("long_name.zip");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::wstring root = MakeTempDir(L"zip_escape");
    // The destination sits one level below the temp folder, so that a name climbing out with ".."
    // lands in root, where the listing below would show it.
    std::wstring dest = root + L"\\dest";
    EXPECT_EQ(E_FAIL, ExtractZipArchive(Fixture(file).c_str(), dest.c_str()));
    EXPECT_EQ(std::vector<std::wstring>{L"before.txt"}, ListFolder(dest))
        << "the refused entry counts as the first failure; later files are skipped";
    EXPECT_EQ(std::vector<std::wstring>{L"dest"}, ListFolder(root));
  }
  // Entries with a rooted or drive name would end up here rather than in the temp folder, so these
  // places are checked separately.
  EXPECT_FALSE(FileExists(L"C:\\evil.txt"));
  EXPECT_FALSE(FileExists(L"Z:\\evil.txt"));
}

// The name is judged by the part before its first dot, without trailing spaces and in any letter
// case: "Con .tar.gz" gives "Con " and then CON. COM and LPT need exactly one digit, where a
// superscript 3 counts as well; COM10 and a bare LPT are ordinary names, and ".con" has nothing
// before its dot.
TEST(ArchivePathTest, DeviceNamesAndPathLimits) {
  static const struct {
    const wchar_t* name;
    bool device;
  } kNames[] = {
      {L"CON", true},       {L"con.txt", true},      {L"Con .tar.gz", true}, {L"NUL...", true},
      {L"aux  ", true},     {L"COM9", true},         {L"lpt0.x", true},      {L"COM\u00b3", true},
      {L"CONOUT$", true},   {L"conin$.log", true},   {L"CONSOLE", false},    {L"COM10", false},
      {L"LPT", false},      {L"xcon", false},        {L"NULL.txt", false},   {L"COMA", false},
      {L".con", false},     {L"COM\u00b4", false},   {L"", false},           {L"con_1.txt", false},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(archive_test::Narrow(c.name));
    EXPECT_EQ(c.device, archive_path::IsDeviceName(c.name));
    std::wstring relative = L"untouched";
    // The name is placed in the middle of a path, since a device name is refused in a folder
    // position too. The empty name makes "skin//x.png", which is accepted.
    std::wstring nested = std::wstring(L"skin/") + c.name + L"/x.png";
    EXPECT_EQ(!c.device, archive_path::MakeRelativePath(nested, &relative));
    if (c.device) {
      // A refused name leaves the output argument as it was.
      EXPECT_EQ(L"untouched", relative);
    }
  }

  // A file path may take 259 characters, and its folder 247.
  const std::wstring folder(247, L'd');
  EXPECT_TRUE(archive_path::FitsPathLimits(folder, true));
  EXPECT_FALSE(archive_path::FitsPathLimits(folder + L"d", true));
  // 247 for the folder, 1 for the separator and 11 for the name make 259, which fits. One more
  // letter in the name gives 260 and is refused.
  EXPECT_TRUE(archive_path::FitsPathLimits(folder + L"\\" + std::wstring(11, L'f'), false));
  EXPECT_FALSE(archive_path::FitsPathLimits(folder + L"\\" + std::wstring(12, L'f'), false));
  // Only 250 characters in all, yet refused: the folder part has 248, and its own limit applies to
  // a file path as well.
  EXPECT_FALSE(archive_path::FitsPathLimits(folder + L"d\\f", false));
  // Without a separator there is no folder part, so only the limit of 259 counts.
  EXPECT_TRUE(archive_path::FitsPathLimits(std::wstring(259, L'f'), false));
}

TEST(ZipArchiveTest, NamesFollowTheUtf8Flag) {
  // Bit 11 set: UTF-8, whatever the code page. In the ANSI code page the
  // same bytes would read as other characters.
  ASSERT_NE(CP_UTF8, ::GetACP());
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(Fixture("utf8_names.zip")));
  std::wstring dest = MakeTempDir(L"zip_utf8");
  ASSERT_EQ(S_OK, ExtractZipArchive(Fixture("utf8_names.zip").c_str(), dest.c_str()));
  for (const wchar_t* name : archive_test::kUtf8Names) {
    SCOPED_TRACE(archive_test::Narrow(name));
    EXPECT_TRUE(archive.FindEntry(name).has_value());
    std::wstring entry = name;
    // The names in the list use backslashes while zip entries use "/". Each file in the fixture
    // contains its own entry name as UTF-8, so a file written under another's name would be
    // noticed.
    std::replace(entry.begin(), entry.end(), L'\\', L'/');
    EXPECT_EQ(archive_test::Narrow(entry), ReadFileBytes(dest + L"\\" + name));
  }
  // No flag: the raw bytes in the system's code page (Info-ZIP stored a
  // Latin-1 file name as it was).
  ZipArchive codepage;
  ASSERT_TRUE(codepage.Open(Fixture("codepage_names.zip")));
  ASSERT_EQ(1u, codepage.entries().size());
  // What byte 0xE9 stands for depends on the machine's code page, so the expected name goes
  // through the same conversion instead of being spelled out.
  EXPECT_EQ(base::AnsiToWide("caf\xe9.txt"), codepage.entries()[0].name);
}

// Null and empty arguments are told apart from a bad archive: E_INVALIDARG here, E_FAIL for a file
// that cannot be opened or extracted.
TEST(ZipArchiveTest, MissingArgumentsAreInvalid) {
  std::wstring zip = Fixture("mixed.zip");
  EXPECT_EQ(E_INVALIDARG, ExtractZipArchive(nullptr, L"C:\\x"));
  EXPECT_EQ(E_INVALIDARG, ExtractZipArchive(L"", L"C:\\x"));
  EXPECT_EQ(E_INVALIDARG, ExtractZipArchive(zip.c_str(), nullptr));
  EXPECT_EQ(E_INVALIDARG, ExtractZipArchive(zip.c_str(), L""));
}

TEST(ZipArchiveTest, DosTimeIsTakenAsLocalTime) {
  std::wstring dest = MakeTempDir(L"zip_time");
  ASSERT_EQ(S_OK, ExtractZipArchive(Fixture("dostime.zip").c_str(), dest.c_str()));
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(::GetFileAttributesExW((dest + L"\\t.txt").c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  SYSTEMTIME time;
  // Windows keeps the write time in UTC. FileTimeToLocalFileTime converts it back with the
  // machine's current zone settings, so the fields below should be the ones stored in the archive.
  ASSERT_TRUE(::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  ASSERT_TRUE(::FileTimeToSystemTime(&local, &time));
  EXPECT_EQ(2020, time.wYear);
  EXPECT_EQ(2, time.wMonth);
  // February 29 exists in 2020, so a date that is packed or unpacked wrongly is likely to slip to
  // another day.
  EXPECT_EQ(29, time.wDay);
  EXPECT_EQ(13, time.wHour);
  EXPECT_EQ(37, time.wMinute);
  // DOS times count seconds in steps of two, so only an even number can be stored exactly.
  EXPECT_EQ(42, time.wSecond);
}

// The whole stored name has to match. "Dir/Sub" finds nothing because the folder is stored as
// "Dir/Sub/", "File.TXT" lacks its folders, and a trailing space is not trimmed.
TEST(ZipArchiveTest, FindEntryIgnoresCaseAndTakesBackslashes) {
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(Fixture("names.zip")));
  ASSERT_EQ(4u, archive.entries().size());  // Dir/, Dir/Sub/, Dir/Sub/File.TXT, one.txt
  static const struct {
    const wchar_t* name;
    int index;  // -1: none
  } kCases[] = {
      {L"Dir/Sub/File.TXT", 2}, {L"dir\\sub\\file.txt", 2}, {L"DIR/", 0},
      {L"ONE.TXT", 3},          {L"Dir/Sub", -1},           {L"File.TXT", -1},
      {L"", -1},                {L"one.txt ", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << archive_test::Narrow(c.name));
    std::optional<size_t> found = archive.FindEntry(c.name);
    if (c.index < 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(static_cast<size_t>(c.index), *found);
    }
  }
  archive.Close();
  // Closing drops the entries, so a lookup afterwards finds nothing instead of giving an index
  // into the closed archive.
  EXPECT_FALSE(archive.FindEntry(L"one.txt").has_value());
}

TEST(ZipArchiveTest, ReadEntryNeedsAFileAndRoomForIt) {
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(Fixture("names.zip")));
  // value() throws when the entry is missing, which fails the test here instead of reading with a
  // wrong index.
  size_t one = archive.FindEntry(L"one.txt").value();
  size_t size = archive.GetUncompressedSize(one);
  ASSERT_EQ(SourceBytes("one.txt").size(), size);

  std::string exact(size, '\0');
  ASSERT_TRUE(archive.ReadEntry(one, exact.data(), exact.size()));
  EXPECT_EQ(SourceBytes("one.txt"), exact);

  std::string roomy(size + 100, '#');
  EXPECT_TRUE(archive.ReadEntry(one, roomy.data(), roomy.size()));
  // Only the entry's own bytes are written; the rest of a larger buffer keeps its content.
  EXPECT_EQ(std::string(100, '#'), roomy.substr(size));

  // One byte too few is refused outright. The caller gets false, not a truncated file.
  std::string shorter(size - 1, '\0');
  EXPECT_FALSE(archive.ReadEntry(one, shorter.data(), shorter.size()));
  char byte = 0;
  // A folder entry has no data to read, and the next line passes the first index behind the last
  // entry. Both give false.
  EXPECT_FALSE(archive.ReadEntry(archive.FindEntry(L"Dir/").value(), &byte, 1));
  EXPECT_FALSE(archive.ReadEntry(archive.entries().size(), &byte, 1));

  ZipArchive corrupt;
  ASSERT_TRUE(corrupt.Open(Fixture("corrupt_second.zip")));
  size_t two = corrupt.FindEntry(L"two.txt").value();
  std::string buffer(corrupt.GetUncompressedSize(two), '\0');
  // The buffer is large enough and the archive opened, so the failure comes from the entry's
  // damaged data alone.
  EXPECT_FALSE(corrupt.ReadEntry(two, buffer.data(), buffer.size()));
}

TEST(ZipArchiveTest, AnExistingFileIsReplaced) {
  std::wstring dest = MakeTempDir(L"zip_replace");
  // The old file is filled with 100000 bytes that must all disappear: any of them left behind the
  // new content would break the comparison.
  ASSERT_TRUE(test_support::WriteFileBytes(dest + L"\\one.txt", std::string(100000, 'x')));
  ASSERT_EQ(S_OK, ExtractZipArchive(Fixture("mixed.zip").c_str(), dest.c_str()));
  EXPECT_EQ(SourceBytes("one.txt"), ReadFileBytes(dest + L"\\one.txt"));
}

}  // namespace
