/*
 * Checks how the two machine identifiers, mid and mid2, are computed, cached and repaired. The
 * first tests feed the rule functions fixed texts and drive ResolveMid and ResolveMid2 through
 * fake environments, whose maps play the cache and whose counters show whether hardware was
 * collected, a pause made or a value written. The last tests make the real calls, mostly in child
 * processes, and look at the caches in HKEY_LOCAL_MACHINE afterwards; they overwrite those values,
 * so they need write access there.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "telemetry/hash.h"
#include "telemetry/machine_id.h"
#include "telemetry/machine_id_rules.h"
#include "tests/support/test_support.h"
#include "utils/utils.h"

namespace {

using namespace telemetry;

// A well-formed mid2 for |body| and |kind|.
std::string Mid2With(const std::string& body, uint8_t kind) {
  // Forty characters of body, two of kind and two of check byte make 44. The check is taken over
  // the hex text of the first 42, not over the bytes it spells.
  std::string text = body + HexLower(&kind, 1);
  const uint8_t crc = Crc8Maxim(text);
  return text + HexLower(&crc, 1);
}

TEST(MachineIdRulesTest, Crc8Maxim) {
  // The empty text gives the start value 0x00, and the single byte 0x01 gives 0x5E with bits taken
  // lowest first (highest first would give 0x31), so the bit order is fixed too.
  static const struct {
    const char* text;
    uint8_t crc;
  } kCases[] = {
      {"123456789", 0xA1},  // the published check value
      {"", 0x00},
      {"\x01", 0x5E},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Crc8Maxim(c.text), c.crc);
  }
}

TEST(MachineIdRulesTest, HashesComeFromTheSystemProviders) {
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// ---- mid ---------------------------------------------------------------------

class FakeMidEnvironment : public MidEnvironment {
 public:
  bool ReadValue(const char* name, std::string* value) override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    *value = it->second;
    return true;
  }
  bool WriteValue(const char* name, const std::string& value) override {
    values[name] = value;
    return true;
  }
  void Collect(MidFacts* out) override {
    ++collections;
    *out = facts;
  }

  std::map<std::string, std::string> values;
  MidFacts facts{"GenuineIntel:178bfbff", "WD-123", "0011223344AA"};
  int collections = 0;
};

TEST(MachineIdRulesTest, MidCacheIsUsedOnlyWhenItsSecondHalfIsTheDigestOfTheFirst) {
  const std::string stored = "0123456789abcdef0123456789abcdef";
  // A cache entry is 64 characters: the 32 of the identifier, then their MD5 as 32 hex digits.
  const std::string good = stored + Md5Hex(stored);
  std::string upper_check = good;
  for (size_t i = 32; i < upper_check.size(); ++i) upper_check[i] = static_cast<char>(toupper(upper_check[i]));
  std::string wrong_half = good;
  wrong_half[40] = wrong_half[40] == '0' ? '1' : '0';
  const struct {
    const char* name;
    bool present;
    std::string value;
    bool used;
  } kCases[] = {
      {"valid", true, good, true},
      {"check half in upper case", true, upper_check, true},
      {"wrong MD5 half", true, wrong_half, false},
      {"63 characters", true, good.substr(0, 63), false},
      {"65 characters", true, good + "0", false},
      {"absent", false, "", false},
  };
  FakeMidEnvironment fresh;
  // The expected value is worked out from an untouched fake: processor, disk and adapter text
  // joined in that order.
  const std::string computed =
      MidFromText(fresh.facts.cpu + fresh.facts.disk + fresh.facts.adapter);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeMidEnvironment env;
    if (c.present) env.values["mid"] = c.value;
    const std::string mid = ResolveMid(env);
    if (c.used) {
      EXPECT_EQ(mid, stored);
      EXPECT_EQ(env.collections, 0);
      EXPECT_EQ(env.values.count("mid_old"), 0u);
      continue;
    }
    // A rejected entry is replaced by identifier plus digest, and the rejected text stays readable
    // under mid_old, even when its length was wrong.
    EXPECT_EQ(mid, computed);
    EXPECT_EQ(env.values["mid"], computed + Md5Hex(computed));
    EXPECT_TRUE(IsValidMidCache(env.values["mid"]));
    if (c.present) {
      EXPECT_EQ(env.values["mid_old"], c.value);
    } else {
      EXPECT_EQ(env.values.count("mid_old"), 0u);
    }
  }
}

TEST(MachineIdRulesTest, MidWithoutAnyFactIsTheDigestOfMid2FailedAndNotCached) {
  FakeMidEnvironment env;
  // With every fact empty the result is one fixed digest, the same on every such machine. Leaving
  // it out of the cache lets a later call use hardware that has become readable.
  env.facts = {};
  EXPECT_EQ(ResolveMid(env), Md5Hex("Mid2Failed"));
  EXPECT_TRUE(env.values.empty());
}

TEST(MachineIdRulesTest, MidSourceTextIsCutAt259Characters) {
  FakeMidEnvironment env;
  // The cut falls inside the disk text: 200 characters of the first fact leave room for 59 of the
  // second's 100, and the adapter drops out entirely.
  env.facts = {std::string(200, 'c'), std::string(100, 'd'), "AA"};
  EXPECT_EQ(ResolveMid(env), Md5Hex(std::string(200, 'c') + std::string(59, 'd')));
}

// ---- mid2 --------------------------------------------------------------------

TEST(MachineIdRulesTest, ComposeMid2BodiesAndKinds) {
  // The random body below is ffffffff followed by these 16 bytes in memory order: 8 + 32 = 40
  // characters, as long as a SHA-1 in hex.
  const uint8_t guid[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::string digest = Sha1Hex(std::string("0011223344AA") + "WD-123" + "cpu");
  // The processor alone is not enough for a hardware value and falls back to random. Without
  // elevation the first eight characters become eeeeeeee, but the kind stays, and random bodies
  // are left alone. The kind follows the facts: all three give 0x2B, and the same without the
  // adapter 0x2A.
  const struct {
    const char* name;
    Mid2Facts facts;
    bool elevated;
    bool give_guid;
    std::string body;
    uint8_t kind;
    bool ok;
  } kCases[] = {
      {"all facts", {"0011223344AA", "WD-123", "cpu"}, true, true, digest, 0x2B, true},
      {"not elevated", {"0011223344AA", "WD-123", "cpu"}, false, true, "eeeeeeee" + digest.substr(8), 0x2B, true},
      {"adapter only", {"0011223344AA", "", ""}, true, true, Sha1Hex("0011223344AA"), 0x21, true},
      {"disk and cpu", {"", "WD-123", "cpu"}, true, true, Sha1Hex("WD-123cpu"), 0x2A, true},
      {"cpu alone is random", {"", "", "cpu"}, true, true, "ffffffff1032547698badcfe0102030405060708", 0x10, true},
      {"random is never eeeeeeee", {"", "", ""}, false, true, "ffffffff1032547698badcfe0102030405060708", 0x10,
       true},
      {"no GUID", {"", "", "cpu"}, true, false, std::string(40, '0'), 0x10, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Mid2Value value = ComposeMid2(c.facts, c.elevated, c.give_guid ? guid : nullptr);
    EXPECT_EQ(value.ok, c.ok);
    EXPECT_EQ(value.text, Mid2With(c.body, c.kind));
    // Even the failed value without a GUID is well formed, so callers have to look at ok and not
    // at the text.
    EXPECT_TRUE(IsValidMid2(value.text));
  }
}

TEST(MachineIdRulesTest, Mid2ValidationNeedsExactly44CharactersAndTheCheckByte) {
  const std::string good = Mid2With(std::string(40, 'a'), 0x21);
  std::string bad_check = good;
  bad_check[43] = bad_check[43] == '0' ? '1' : '0';
  std::string upper_check = good;
  for (size_t i = 42; i < upper_check.size(); ++i) upper_check[i] = static_cast<char>(toupper(upper_check[i]));
  const struct {
    const char* name;
    std::string value;
    bool valid;
  } kCases[] = {
      {"valid", good, true},
      {"check byte in upper case", upper_check, true},
      {"43 characters", good.substr(0, 43), false},
      {"45 characters", good + "0", false},
      {"wrong check byte", bad_check, false},
      {"check byte not hex", good.substr(0, 42) + "zz", false},
      {"empty", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidMid2(c.value), c.valid);
  }
}

class FakeMid2Environment : public Mid2Environment {
 public:
  bool IsElevated() override { return elevated; }
  bool ReadValue(const char* name, std::string* value) override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    *value = it->second;
    return true;
  }
  bool WriteValue(const char* name, const std::string& value) override {
    values[name] = value;
    ++writes;
    return true;
  }
  void Collect(Mid2Facts* facts) override {
    // Each call takes the next round and the last one repeats, so rounds must hold at least one
    // entry.
    const Mid2Facts& next = collections < static_cast<int>(rounds.size()) ? rounds[collections] : rounds.back();
    ++collections;
    // Only gaps are filled, so facts add up over calls: a first round with adapter and processor
    // and a second with the disk leave all three known.
    if (facts->adapter.empty()) facts->adapter = next.adapter;
    if (facts->disk.empty()) facts->disk = next.disk;
    if (facts->cpu.empty()) facts->cpu = next.cpu;
  }
  void Pause() override { ++pauses; }
  bool NewGuid(uint8_t guid[16]) override {
    // Fixed bytes A0 to AF in place of a random GUID make the random body predictable; kRandomBody
    // spells them out after ffffffff.
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(0xA0 + i);
    return true;
  }

  bool elevated = true;
  std::map<std::string, std::string> values;
  std::vector<Mid2Facts> rounds{{"0011223344AA", "WD-123", "cpu"}};
  int collections = 0;
  int pauses = 0;
  int writes = 0;
};

const std::string kRandomBody = "ffffffffa0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

TEST(MachineIdRulesTest, Mid2CacheThatFailsValidationIsIgnoredAndReplaced) {
  const std::string computed = ComposeMid2({"0011223344AA", "WD-123", "cpu"}, true, nullptr).text;
  const std::string other = Mid2With(std::string(40, 'b'), 0x23);
  std::string bad_check = other;
  bad_check[43] = bad_check[43] == '0' ? '1' : '0';
  const struct {
    const char* name;
    std::string cached;
  } kCases[] = {
      {"43 characters", other.substr(0, 43)},
      {"45 characters", other + "f"},
      {"bad check byte", bad_check},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both modes matter: without elevation a valid cache is taken as it is, so only the validation
    // stands between a damaged entry and the result.
    for (bool elevated : {true, false}) {
      SCOPED_TRACE(elevated ? "elevated" : "not elevated");
      FakeMid2Environment env;
      env.elevated = elevated;
      env.values["m2"] = c.cached;
      const std::string expected =
          elevated ? computed : ComposeMid2({"0011223344AA", "WD-123", "cpu"}, false, nullptr).text;
      EXPECT_EQ(ResolveMid2(env), expected);
      EXPECT_EQ(env.values["m2"], expected);
      EXPECT_EQ(env.values["m2_old"], c.cached);
    }
  }
}

TEST(MachineIdRulesTest, Mid2Decisions) {
  const std::string hardware = ComposeMid2({"0011223344AA", "WD-123", "cpu"}, true, nullptr).text;
  const std::string random = Mid2With(kRandomBody, 0x10);
  const std::string other_valid = Mid2With(std::string(40, 'c'), 0x2B);
  // Despite the name the processor is in it too; only the disk is missing.
  const std::string adapter_only = ComposeMid2({"0011223344AA", "", "cpu"}, true, nullptr).text;
  // Each row seeds the cache, scripts what the looks at the hardware find and states the outcome.
  // With no hardware found, a valid random cache is kept, so the random identifier does not change
  // from call to call. When elevated, a valid cache that differs from the hardware value gives way
  // to it.
  const struct {
    const char* name;
    bool elevated;
    const char* cached;  // null: no cache
    std::vector<Mid2Facts> rounds;
    std::string result;
    // Times the resolver paused for a second look at the hardware; 0 means that the first look, or
    // the cache, settled it.
    int pauses;
    bool written;
  } kCases[] = {
      {"valid cache, not elevated: used without collecting", false, "other", {{}}, other_valid, 0, false},
      {"valid cache equal to the hardware value", true, "hardware", {{"0011223344AA", "WD-123", "cpu"}}, hardware,
       0, false},
      {"valid cache differing from the hardware value", true, "other", {{"0011223344AA", "WD-123", "cpu"}},
       hardware, 0, true},
      {"random cache and no hardware", true, "random", {{"", "", "cpu"}}, random, 0, false},
      {"no cache, no hardware: random after a second look", true, nullptr, {{"", "", "cpu"}}, random, 1, true},
      {"disk found on the second look", true, nullptr, {{"0011223344AA", "", "cpu"}, {"", "WD-123", ""}},
       hardware, 1, true},
      // Both facts are known after the second look: the value computed before
      // it (adapter and processor only) is written, as the maker's other
      // products sharing the cache write it.
      {"second look finds the disk: the early value is written", true, "other",
       {{"0011223344AA", "", "cpu"}, {"", "WD-123", ""}}, adapter_only, 1, true},
      {"second look finds nothing new: the early value is written", true, "other",
       {{"0011223344AA", "", "cpu"}}, adapter_only, 1, true},
      // Only the processor text is new: neither condition holds, so the value
      // is computed again from everything known.
      {"second look finds only the processor: computed again", true, "other",
       {{"0011223344AA", "", ""}, {"", "", "cpu"}}, adapter_only, 1, true},
      {"second look finds the disk, no cache: computed from both", true, nullptr,
       {{"0011223344AA", "", "cpu"}, {"", "WD-123", ""}}, hardware, 1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeMid2Environment env;
    env.elevated = c.elevated;
    env.rounds = c.rounds;
    if (c.cached) {
      const std::string name = c.cached;
      env.values["m2"] = name == "hardware" ? hardware : name == "random" ? random : other_valid;
    }
    EXPECT_EQ(ResolveMid2(env), c.result);
    EXPECT_EQ(env.pauses, c.pauses);
    EXPECT_EQ(env.writes > 0, c.written);
    if (c.written) {
      EXPECT_EQ(env.values["m2"], c.result);
    }
  }
}

// ---- hardware text rules -----------------------------------------------------

TEST(MachineIdRulesTest, IdentifyStringsSwapTheBytesOfEachWord) {
  // Word n starts at byte 2n, so word 10 is at 20. The spaces in word 12 show that the last index
  // is included and that padding is kept: words 10 to 12 give six characters.
  uint8_t identify[512] = {};
  // Words 10..11 hold "AB", "CD" as the drive stores them: each word swapped.
  identify[20] = 'B', identify[21] = 'A', identify[22] = 'D', identify[23] = 'C';
  identify[24] = ' ', identify[25] = ' ';
  EXPECT_EQ(IdentifyString(identify, sizeof(identify), 10, 12), "ABCD  ");
  EXPECT_EQ(IdentifyString(identify, sizeof(identify), 10, 19), "ABCD  ");  // NULs dropped
  EXPECT_EQ(IdentifyString(identify, sizeof(identify), 250, 256), "");      // past the end
  EXPECT_EQ(IdentifyString(identify, 10, 10, 19), "");
}

TEST(MachineIdRulesTest, DescriptorSerialDecoding) {
  // Decoding is tried only when hex_form is set. Text that does not decode to printable whole
  // words comes back as it was, so a serial is not lost.
  static const struct {
    const char* raw;
    bool hex_form;
    const char* serial;
  } kCases[] = {
      {"  WD-WCC1234  ", false, "WD-WCC1234"},
      {"4457312d3332", false, "4457312d3332"},   // later Windows: taken as it stands
      {"4457312d33322020", true, "WD-123"},      // "DW1-32  " swapped per word, trimmed
      {"12ab", true, "12ab"},                    // decodes to unprintable bytes: kept
      {"abc", true, "abc"},                      // not whole words
      {"", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(DecodeDescriptorSerial(c.raw, c.hex_form), c.serial);
  }
}

TEST(MachineIdRulesTest, DescriptorDiskText) {
  // The parts are joined without separators. Trailing blanks go, so fields holding only spaces
  // give an empty text and not a false disk fact.
  static const struct {
    const char* serial;
    const char* vendor;
    const char* product;
    const char* text;
  } kCases[] = {
      {"WD-123", "ATA", "WDC WD10", "WD-123ATAWDC WD10"},
      // No serial (as Wine's descriptor): vendor and product still count.
      {"", "ATA", "QEMU HARDDISK", "ATAQEMU HARDDISK"},
      {"", "", "QEMU HARDDISK  ", "QEMU HARDDISK"},
      {"  ", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescriptorDiskText(c.serial, c.vendor, c.product), c.text);
  }
}

TEST(MachineIdRulesTest, AdapterChoice) {
  // A wired address wins even over a smaller wireless one; the smallest decides within a group. An
  // empty address is passed over before that choice, so a wired adapter without one does not shut
  // out the wireless DD.
  static const struct {
    const char* name;
    std::vector<AdapterCandidate> candidates;
    const char* chosen;
  } kCases[] = {
      {"smallest wired", {{"BB0000000000", false}, {"AA0000000001", false}}, "AA0000000001"},
      {"wired beats a smaller wireless", {{"BB0000000000", false}, {"000000000001", true}}, "BB0000000000"},
      {"smallest wireless without wired", {{"CC", true}, {"AB", true}}, "AB"},
      {"unreadable addresses skipped", {{"", false}, {"DD", true}}, "DD"},
      {"none", {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickAdapterAddress(c.candidates), c.chosen);
  }
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef};
  EXPECT_EQ(FormatMacAddress(mac), "001A2B3C4DEF");
}

TEST(MachineIdRulesTest, NetworkClassRules) {
  // The text is read as a number: 05 counts as 5, while 15 and x5 do not, so matching the last
  // character would not do.
  static const struct {
    const wchar_t* bus_type;
    bool pci;
  } kBusCases[] = {{L"5", true}, {L"05", true}, {L"15", false}, {L"", false}, {L"x5", false}, {L"1", false}};
  for (const auto& c : kBusCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.bus_type)));
    EXPECT_EQ(IsPciBusType(c.bus_type), c.pci);
  }
  // Either text can mark an entry as wireless, whatever the letter case: the hosted network is
  // recognised only by vWiFi in the second.
  static const struct {
    const wchar_t* driver_desc;
    const wchar_t* lower_range;
    bool wireless;
  } kWirelessCases[] = {
      {L"Intel(R) Dual Band WIRELESS-AC 8260", L"ethernet", true},
      {L"Realtek PCIe GbE", L"ethernet", false},
      {L"Realtek", L"WLAN,ethernet", true},
      {L"Microsoft Hosted Network", L"vWiFi", true},
  };
  for (const auto& c : kWirelessCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.driver_desc)));
    EXPECT_EQ(IsWirelessClassEntry(c.driver_desc, c.lower_range), c.wireless);
  }
  // Type 71 is wireless even when the description does not say so; type 6 is wired unless the
  // description names WiFi or Wireless. The two other types here are ignored.
  static const struct {
    unsigned type;
    const char* description;
    IpHelperAdapterKind kind;
  } kIpCases[] = {
      {71, "Intel Dual Band", IpHelperAdapterKind::kWireless},
      {6, "Realtek PCIe GbE", IpHelperAdapterKind::kWired},
      {6, "Some WiFi Adapter", IpHelperAdapterKind::kWireless},
      {6, "802.11n Wireless LAN", IpHelperAdapterKind::kWireless},
      {24, "Loopback", IpHelperAdapterKind::kIgnored},
      {23, "PPP", IpHelperAdapterKind::kIgnored},
  };
  for (const auto& c : kIpCases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(ClassifyIpHelperAdapter(c.type, c.description), c.kind);
  }
}

// ---- the system layer, in fresh processes ------------------------------------

std::string ReadCache(const wchar_t* key_path, const char* name) {
  base::ScopedRegKey key;
  // Reads the 32-bit registry view whatever the build of the test, the same view that WriteCache
  // uses. A missing key, a missing value and one too long for the buffer all come back as empty
  // text.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Receive()) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  char buffer[512] = {};
  // One zeroed byte is held back, so the text ends even if the stored value has no terminator.
  DWORD size = sizeof(buffer) - 1;
  if (::RegQueryValueExA(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  return buffer;
}

void WriteCache(const wchar_t* key_path, const char* name, const std::string& value) {
  base::ScopedRegKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                              key.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
}

// A fresh process computing both identifiers; exit code 0 when both were
// produced and well formed.
TEST_CHILD(identifiers) {
  wchar_t mid[260] = {}, mid2[260] = {};
  // Each check has its own exit code, so the parent's failure message tells which step broke: 2
  // for a failed call, 3 for a disagreement with utils, 4 for a malformed value.
  if (!GetMid(mid, 260) || FAILED(GetMid2(mid2, 260))) return 2;
  if (utils::GetMidText() != mid) return 3;
  const std::string mid2_text(mid2, mid2 + wcslen(mid2));
  if (wcslen(mid) != 32 || !IsValidMid2(mid2_text)) return 4;
  return 0;
}

// Under Wine most hardware queries find nothing (no disk serial at all), so
// this runs the thin layer on whatever little it finds; the values must still
// be well formed, cached, and the same in the next process.
TEST(MachineIdSystemTest, IdentifiersAreWellFormedCachedAndStable) {
  ASSERT_EQ(test_support::RunChild("identifiers", L""), 0);
  const std::string mid_cache = ReadCache(kMidCacheKey, "mid");
  const std::string mid2_cache = ReadCache(kMid2CacheKey, "m2");
  EXPECT_TRUE(IsValidMidCache(mid_cache)) << mid_cache;
  EXPECT_TRUE(IsValidMid2(mid2_cache)) << mid2_cache;

  // The second run is a new process and can agree with the first only through the cache or by
  // computing the same values; a random mid2 would have to come from the cache.
  ASSERT_EQ(test_support::RunChild("identifiers", L""), 0);
  EXPECT_EQ(ReadCache(kMidCacheKey, "mid"), mid_cache);
  EXPECT_EQ(ReadCache(kMid2CacheKey, "m2"), mid2_cache);

  wchar_t mid[260] = {}, mid2[260] = {};
  ASSERT_TRUE(GetMid(mid, 260));
  ASSERT_EQ(GetMid2(mid2, 260), S_OK);
  EXPECT_EQ(std::string(mid, mid + 32), mid_cache.substr(0, 32));
  EXPECT_EQ(std::string(mid2, mid2 + wcslen(mid2)), mid2_cache);
}

TEST(MachineIdSystemTest, CorruptCachesAreReplacedAndKeptAsOld) {
  // This run makes sure that a valid m2 of 44 characters exists, which the change at index 43
  // relies on.
  ASSERT_EQ(test_support::RunChild("identifiers", L""), 0);
  const std::string good_mid2 = ReadCache(kMid2CacheKey, "m2");
  std::string bad_mid2 = good_mid2;
  bad_mid2[43] = bad_mid2[43] == '0' ? '1' : '0';
  const std::string bad_mid = std::string(32, 'a') + std::string(32, 'b');
  WriteCache(kMid2CacheKey, "m2", bad_mid2);
  WriteCache(kMidCacheKey, "mid", bad_mid);

  ASSERT_EQ(test_support::RunChild("identifiers", L""), 0);
  // Only the form is checked: on a machine with neither adapter nor disk the new mid2 is random
  // and need not equal the old one.
  EXPECT_TRUE(IsValidMid2(ReadCache(kMid2CacheKey, "m2")));
  EXPECT_EQ(ReadCache(kMid2CacheKey, "m2_old"), bad_mid2);
  EXPECT_TRUE(IsValidMidCache(ReadCache(kMidCacheKey, "mid")));
  EXPECT_EQ(ReadCache(kMidCacheKey, "mid_old"), bad_mid);
}

TEST(MachineIdSystemTest, BufferContracts) {
  wchar_t buffer[64];
  EXPECT_FALSE(GetMid(nullptr, 260));
  EXPECT_FALSE(GetMid(buffer, 0));
  // 31 is refused but 32 accepted, although the whole 32-character identifier needs 33 with its
  // terminator.
  EXPECT_FALSE(GetMid(buffer, 31));
  ASSERT_TRUE(GetMid(buffer, 32));
  EXPECT_EQ(wcslen(buffer), 31u);  // cut to the buffer, terminated
  EXPECT_EQ(GetMid2(nullptr, 260), E_INVALIDARG);
  EXPECT_EQ(GetMid2(buffer, 49), E_INVALIDARG);
  EXPECT_EQ(GetMid2(buffer, 50), S_OK);
  EXPECT_EQ(wcslen(buffer), 44u);
}

}  // namespace
