// The client run sequence's first step: a copy that is not the installed
// executable, letter case included, starts the installed one and ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "app/main_control.h"
#include "tests/app/config_test_support.h"
#include "utils/utils.h"

namespace {

// The started copy: writes its own command line to NQ_CHILD_RECORD.
TEST_CHILD(record_command_line) {
  wchar_t path[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(L"NQ_CHILD_RECORD", path, MAX_PATH)) return 1;
  return test_support::WriteFileBytes(path, base::WideToUtf8(::GetCommandLineW())) ? 0 : 2;
}

class RunClientTest : public config_test::ScratchFamilyTest {};

TEST_F(RunClientTest, AnotherCopyStartsTheInstalledOne) {
  const std::wstring record = test_support::MakeTempDir(L"relaunch") + L"\\command_line.txt";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"NQ_CHILD_RECORD", record.c_str()));
  ASSERT_TRUE(utils::WriteRegText(HKEY_CURRENT_USER, game_key(), L"LastRunTime", L"before"));
  const wchar_t kArgs[] = L"--child=record_command_line /from=desk_icon";
  control()->SetCommandLine(kArgs);
  control()->InitConfig();
  // The running test executable under a name that differs only in case.
  std::wstring installed = test_support::SelfPath();
  const size_t name = installed.rfind(L'\\') + 1;
  for (size_t i = name; i < installed.size(); ++i) installed[i] = std::towupper(installed[i]);
  ASSERT_NE(installed, utils::GetModulePath());
  control()->config()->exe_path = installed;

  control()->RunClient();

  const std::string args = base::WideToUtf8(kArgs);
  EXPECT_TRUE(test_support::PumpUntil(
      [&] { return test_support::ReadFileBytes(record).find(args) != std::string::npos; }, 60000))
      << test_support::ReadFileBytes(record);
  // Nothing of the client ran here: the start time is still the previous one.
  EXPECT_EQ(utils::ReadRegText(HKEY_CURRENT_USER, game_key(), L"LastRunTime"), L"before");
  EXPECT_EQ(control()->main_window(), nullptr);
  EXPECT_EQ(control()->ui_task_runner(), nullptr);
}

}  // namespace
