// libFuzzer target for the command-line parser (app/command_line.h), built
// natively by tests/install/fuzz/run_fuzz.sh. Besides surviving any text, the
// parse has to be stable at its end: whatever a text without quotes gives, a
// switch appended after it is found with its value (also a quoted value with
// blanks), and nothing the text itself gave is lost or changed, except a
// switch of the same name, which the later one replaces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "app/command_line.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes a character, as the process's UTF-16 command line.
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  CCommandLine whole;
  whole.Parse(text);
  Check(whole.text() == text);
  for (const auto& [name, value] : whole.switches()) {
    Check(!name.empty());
    std::wstring found;
    Check(whole.GetSwitchValue(name, found) && found == value);
    // Asked for with a prefix, a switch is found too (a name that itself
    // starts with "-" reads as part of the prefix then).
    if (name[0] != L'-') Check(whole.HasSwitch(L"/" + name) && whole.HasSwitch(L"--" + name));
  }

  if (text.find(L'"') != std::wstring::npos) return 0;
  static const struct {
    const wchar_t* suffix;
    const wchar_t* value;
  } kSuffixes[] = {
      {L" /nqfz=v1", L"v1"},
      {L" -nqfz=\"a b=c\"", L"a b=c"},
      {L" --nqfz", L""},
  };
  for (const auto& s : kSuffixes) {
    CCommandLine longer;
    longer.Parse(text + s.suffix);
    std::wstring value;
    Check(longer.GetSwitchValue(L"nqfz", value) && value == s.value);
    std::map<std::wstring, std::wstring> expected = whole.switches();
    expected[L"nqfz"] = s.value;
    Check(longer.switches() == expected);
    Check(longer.loose_args() == whole.loose_args());
  }
  return 0;
}
