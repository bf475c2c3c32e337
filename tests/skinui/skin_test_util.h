// Where the skin tests find their documents and images, as the Windows side
// sees them.
#pragma once

#include <string>

#include "tests/support/test_support.h"
#include "tests/utils/fixture_path.h"

namespace skin_test {

// The skin folder of the packaged test game.
inline std::wstring SkinDir() { return test_fixtures::WindowsPath(NQ_SKIN_DIR) + L"\\"; }
inline std::wstring TestDataPath(const std::string& name) {
  return test_fixtures::WindowsPath(std::string(NQ_TEST_DATA_DIR) + "/" + name);
}
inline std::string ReadSkinFile(const std::string& name) {
  return test_support::ReadFileBytes(test_fixtures::WindowsPath(std::string(NQ_SKIN_DIR) + "/" + name));
}
inline std::string ReadTestData(const std::string& name) {
  return test_support::ReadFileBytes(TestDataPath(name));
}

}  // namespace skin_test
