/*
 * Checks how the telemetry code identifies a program and its product: whether a file's publisher
 * is accepted, which version it reports, and where a product keeps its settings and channel. The
 * tests compare results with signed fixtures beside the executable, temporary files, registry
 * values and the user's application data folder. A publisher check leaves its failure reason
 * behind, so tests read it right after the call. A test needing other process-wide names does its
 * lookups in a child process.
 */
#include "telemetry/product_info.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <thread>
#include <vector>

#include "app/app_names.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "telemetry/os_version.h"
#include "telemetry/product_tables.h"
#include "telemetry/statistic_url.h"
#include "tests/support/test_support.h"
#include "utils/utils.h"

namespace {

using test_support::MakeTempDir;
using test_support::ReadFileBytes;
using test_support::SelfPath;
using test_support::WriteFileBytes;

// The signed fixtures the build made beside this test executable.
std::wstring SigData(const wchar_t* name) {
  // The cut drops the last backslash too, so the appended text must begin with one: C:\t\tests.exe
  // becomes C:\t and then C:\t\sigdata\signed.dll.
  std::wstring dir = SelfPath();
  dir.resize(dir.find_last_of(L'\\'));
  return dir + L"\\sigdata\\" + name;
}

// Returns the folder without a trailing backslash, so callers add their own. A failed lookup is
// recorded as a test failure but does not stop the caller, because the ASSERT macros can't be used
// in a function that returns a value.
std::wstring AppData() {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  return path;
}

TEST(PublisherCheckTest, SignatureTable) {
  const std::wstring dir = MakeTempDir(L"sig");
  // One byte of the signed image changed (inside the first section, which the
  // Authenticode digest covers).
  std::string tampered = ReadFileBytes(SigData(L"signed.dll"));
  // This must stop the test, since the next line writes at offset 0x480 and a shorter or unread
  // file would be indexed past its end.
  ASSERT_GT(tampered.size(), 0x500u);
  // Flipping a bit guarantees that the byte differs, whereas a fixed value might equal the one
  // already there.
  tampered[0x480] = static_cast<char>(tampered[0x480] ^ 0x01);
  ASSERT_TRUE(WriteFileBytes(dir + L"\\tampered.dll", tampered));
  ASSERT_TRUE(WriteFileBytes(dir + L"\\text.dll", "not a program"));

  // The reason a failed check gives for the caller's log; kSomeReason where
  // Windows and Wine name different ones.
  constexpr long kSomeReason = -1;
  // Keep the missing file as the last row. The text check after the loop reads the reason left by
  // the last call, which is ERROR_FILE_NOT_FOUND, 2, hence 0x00000002.
  static const struct {
    const char* name;
    bool in_temp;
    const wchar_t* file;
    bool passes;
    long reason;
  } kCases[] = {
      {"signed by the test CA", false, L"signed.dll", true, 0},
      {"self-signed impostor with an accepted name", false, L"impostor.dll", false, kSomeReason},
      {"one byte changed", true, L"tampered.dll", false, kSomeReason},
      {"unsigned", false, L"unsigned.dll", false, TRUST_E_NOSIGNATURE},
      {"expired signing certificate (Chinese publisher name)", false, L"expired.dll", true, 0},
      {"not a program", true, L"text.dll", false, kSomeReason},
      {"missing file", true, L"missing.dll", false, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = c.in_temp ? dir + L"\\" + c.file : SigData(c.file);
    EXPECT_EQ(VerifyPublisher(path), c.passes);
    if (c.reason == kSomeReason) {
      EXPECT_NE(PublisherCheckFailure(), 0);
      EXPECT_NE(PublisherCheckFailure(), TRUST_E_SUBJECT_NOT_TRUSTED);  // not the name check
    } else {
      EXPECT_EQ(PublisherCheckFailure(), c.reason);
    }
  }
  EXPECT_EQ(PublisherCheckFailureText(), L"0x00000002");  // the missing file's, as logged
  // These two calls stay below the text check, because another failed check can replace the reason
  // it reads.
  EXPECT_FALSE(VerifyPublisher(L""));
  EXPECT_FALSE(VerifyPublisher(dir));  // a folder
}

// Checks on several threads while the warm-up runs: each gets its own
// answer and its own reason, and none waits forever.
TEST(PublisherCheckTest, ChecksBesideTheWarmUp) {
  // The warm-up starts before the threads and is ended after they are joined, so the checks can
  // overlap it.
  StartPublisherCheckWarmUp();
  std::vector<std::thread> threads;
  // Sized once, before any thread starts. Each thread changes its own element, so no lock is
  // needed; a vector<bool> would break this, because its elements share storage.
  std::vector<int> wrong(6, 0);
  for (size_t i = 0; i < wrong.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The counters are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([i, &wrong] {
      const bool signed_file = i % 2 == 0;
      for (int round = 0; round < 3; ++round) {
        const bool passed = VerifyPublisher(SigData(signed_file ? L"signed.dll" : L"unsigned.dll"));
        // Read on the thread that made the check, before its next round, so it must belong to that
        // call. Thread 1, for example, expects false with TRUST_E_NOSIGNATURE three times,
        // whatever its signed neighbours get.
        const long reason = PublisherCheckFailure();
        if (passed != signed_file || reason != (signed_file ? 0 : TRUST_E_NOSIGNATURE)) ++wrong[i];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EndPublisherCheckWarmUp();
  // Comparing the whole vector shows which thread went wrong and in how many of its three rounds.
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

TEST(PublisherCheckTest, AcceptedPublisherNamesIgnoreCase) {
  // Letter case is ignored but the rest must match in full: the name without its final full stop
  // is refused, and so is an empty one.
  static const struct {
    const wchar_t* name;
    bool accepted;
  } kCases[] = {
      {L"Nevaquar Interactive Ltd.", true},
      {L"NEVAQUAR INTERACTIVE LTD.", true},
      {L"布雷夫普雷网络科技有限公司", true},
      {L"Nevaquar Interactive Ltd", false},
      {L"Some Other Company", false},
      {L"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.name));
    EXPECT_EQ(telemetry::IsAcceptedPublisher(c.name), c.accepted);
  }
}

TEST(FileVersionTest, RuleForWindows10On32BitSystems) {
  static const struct {
    bool prefer_string;
    const wchar_t* version_string;
    unsigned long ms, ls;
    const wchar_t* text;
  } kCases[] = {
      {true, L"1, 0, 0, 12", 0x00020003, 0x00040005, L"1.0.0.12"},
      {false, L"1, 0, 0, 12", 0x00020003, 0x00040005, L"2.3.4.5"},
      {true, L"", 0x00020003, 0x00040005, L"2.3.4.5"},
      {true, L"  ", 0x00010000, 0x0000FFFF, L"1.0.0.65535"},
      {true, L"3.1 beta", 0, 0, L"3.1beta"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUtf8(c.version_string));
    EXPECT_EQ(telemetry::FileVersionText(c.prefer_string, c.version_string, c.ms, c.ls), c.text);
  }
}

// This system is 64-bit (and Wine reports Windows 7), so the fixed numbers
// are used, not the fixture's differing version string.
TEST(FileVersionTest, ReadsTheFixedNumbersOnA64BitSystem) {
  std::wstring version = L"untouched";
  ASSERT_TRUE(GetFileVersion(SigData(L"unsigned.dll"), &version));
  EXPECT_EQ(version, L"2.3.4.5");
  // Set again because the successful call replaced it. The final comparison then proves that both
  // failing calls leave the caller's string alone.
  version = L"untouched";
  EXPECT_FALSE(GetFileVersion(SigData(L"missing.dll"), &version));
  EXPECT_FALSE(GetFileVersion(L"", &version));
  EXPECT_EQ(version, L"untouched");
}

TEST(OsVersionTest, ReportsAtLeastTheSystemsOwnVersion) {
  COSVersionCheck* check = COSVersionCheck::GetInstance();
  EXPECT_EQ(check, COSVersionCheck::GetInstance());
  OSVERSIONINFOEXW record = {};
  check->GetVersion(&record);
  EXPECT_GE(record.dwMajorVersion, 6u);
  // The number packs major times ten plus minor, so 6.1 gives 61 and 10.0 gives 100.
  EXPECT_EQ(check->VersionNumber(), record.dwMajorVersion * 10 + record.dwMinorVersion);
  EXPECT_GT(record.dwBuildNumber, 0u);
}

TEST(ProductInfoTest, TheClientIsProductZero) {
  EXPECT_EQ(DetectProduct(0), 0);
  EXPECT_EQ(DetectProduct(5), 0);
  EXPECT_EQ(GetAppName(0), L"Nevaquar");
  EXPECT_EQ(GetDefaultTemplate(0), telemetry::kStatisticsUrlTemplate);
  EXPECT_EQ(std::wstring(telemetry::kStatisticsUrlTemplate),
            L"http://127.0.0.1:28711/wan?type={type}&action={action}&channel={pid}&mid={mid}&mid2={mid2}");
  const std::wstring settings = GetSettingsFile(0);
  EXPECT_EQ(settings, AppData() + L"\\Brevplay\\config.ini");
  const DWORD attributes = ::GetFileAttributesW((AppData() + L"\\Brevplay").c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so testing the directory bit alone would pass for a
  // folder that does not exist.
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  // The client's marker-less row has no version of its own.
  EXPECT_EQ(GetAppVersion(0), L"");
}

TEST(ProductInfoTest, DefaultChannelFromTheMachineKeyIn32BitView) {
  base::ScopedRegKey key;
  // Writing under HKEY_LOCAL_MACHINE needs elevated rights, and without them the test stops here.
  // The 32-bit view must match the one GetDefaultChannel reads, or the stored values would not be
  // found on a 64-bit system.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brevplay", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
  // A null channel means that the stored text itself is expected. Text of 260 characters fits and
  // one more yields an empty channel, not a shortened one. Expandable strings come back
  // unexpanded, and a number counts as no channel.
  static const struct {
    const char* name;
    DWORD type;
    std::wstring stored;  // written with its terminator
    const wchar_t* channel;
  } kCases[] = {
      {"string", REG_SZ, L"chan_01", L"chan_01"},
      {"expandable string", REG_EXPAND_SZ, L"%chan%", L"%chan%"},
      {"number", REG_DWORD, L"", L""},
      {"260 characters", REG_SZ, std::wstring(260, L'c'), nullptr},
      {"261 characters", REG_SZ, std::wstring(261, L'c'), L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.type == REG_DWORD) {
      const DWORD value = 7;
      ::RegSetValueExW(key.Get(), L"PID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    } else {
      ::RegSetValueExW(key.Get(), L"PID", 0, c.type, reinterpret_cast<const BYTE*>(c.stored.c_str()),
                       static_cast<DWORD>((c.stored.size() + 1) * sizeof(wchar_t)));
    }
    EXPECT_EQ(GetDefaultChannel(0), c.channel ? std::wstring(c.channel) : c.stored);
  }
  ::RegDeleteValueW(key.Get(), L"PID");
  // With the value gone but the key still present, the channel is empty. Removing it also keeps
  // the last row's text away from later tests.
  EXPECT_EQ(GetDefaultChannel(0), L"");
}

// args: a family name. 0 when the settings file and the channel are that
// family's; 1 and 2 tell which was not.
TEST_CHILD(family_product) {
  // Runs in a process of its own, because Init changes the shared AppNames instance and would give
  // the other tests in this executable a different family.
  const std::wstring family = args.at(0);
  AppNames::GetInstance()->Init(family, L"kzr");
  if (GetSettingsFile(0) != AppData() + L"\\" + family + L"\\config.ini") return 1;
  if (GetDefaultChannel(0) != L"chan_" + family) return 2;
  return 0;
}

// The client's row belongs to the family of string 125 (as AppNames holds
// it), not to one fixed family: a game of another family keeps its settings
// in its own folder and reads its own channel.
TEST(ProductInfoTest, TheClientsFamilyComesFromItsNames) {
  const std::wstring family = L"NqOtherFamily";
  const std::wstring key_path = L"SOFTWARE\\" + family;
  {
    // The inner scope closes the key before the child reads it and before it is deleted below.
    base::ScopedRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    // Must be built just as the child builds its expected value, here chan_NqOtherFamily, or the
    // child returns 2.
    const std::wstring channel = L"chan_" + family;
    ASSERT_EQ(::RegSetValueExW(key.Get(), L"PID", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(channel.c_str()),
                               static_cast<DWORD>((channel.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  EXPECT_EQ(test_support::RunChild("family_product", family), 0);
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_WOW64_32KEY, 0);
  utils::ShellDeleteDirectory(AppData() + L"\\" + family);
}

TEST(ProductInfoTest, RulesBoundToProductIds) {
  for (int id = 0; id <= 14; ++id) {
    SCOPED_TRACE(id);
    // True for 1, 2, 3, 4, 5, 7 and 9. The rules are independent and overlap: 1 and 2 also use
    // VendorID, 3 also reads the current user's channel, and 4 also joins the sub PID.
    const bool zov = id >= 1 && id <= 9 && id != 6 && id != 8;
    EXPECT_EQ(telemetry::UsesZovSettingsFile(id), zov);
    const bool vendor = id == 1 || id == 2 || id == 12 || id == 14;
    EXPECT_EQ(std::wstring(telemetry::ChannelValueName(id)), vendor ? L"VendorID" : L"PID");
    EXPECT_EQ(telemetry::ChannelFromCurrentUser(id), id == 3 || id == 10);
    EXPECT_EQ(telemetry::ChannelJoinsSubPid(id), id == 4);
    ASSERT_NE(telemetry::FindProduct(id), nullptr);
  }
  // An unknown id yields null, so a caller has to test the pointer before using the row.
  EXPECT_EQ(telemetry::FindProduct(99), nullptr);
}

}  // namespace
