/*
 * Decides which identifier a machine gets from its facts, its cached value and its elevation, and
 * holds the text and adapter rules for preparing such facts. ResolveMid accepts a cache that
 * carries a matching digest and otherwise hashes fresh facts. ResolveMid2 may return a valid cache
 * at once; otherwise it collects, compares, may collect again after a pause, and writes the
 * outcome, keeping a replaced value under a second name. System access goes through the
 * environment passed in, and no state is kept here between calls.
 */
#include "telemetry/machine_id_rules.h"

#include <cstdio>
#include <cwctype>

#include "telemetry/hash.h"

namespace telemetry {
namespace {

constexpr char kMidFailedText[] = "Mid2Failed";
// mid hashes at most this many characters of its source text.
constexpr size_t kMidSourceLimit = 259;
constexpr size_t kMidLength = 32;
constexpr char kRandomPrefix[] = "ffffffff";
constexpr char kUnelevatedPrefix[] = "eeeeeeee";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string HexByte(uint8_t value) { return HexLower(&value, 1); }

template <class Char>
bool ContainsFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < part.size() && std::towlower(static_cast<wint_t>(text[i + j])) ==
                                  std::towlower(static_cast<wint_t>(part[j]))) {
      ++j;
    }
    if (j == part.size()) return true;
  }
  return false;
}

// Writes |value| as the new cache entry |name|, keeping a differing old one
// under |old_name|.
void WriteWithOld(Mid2Environment& env, bool had_old, const std::string& old, const std::string& value) {
  // Saved before "m2" is overwritten. An old value that differs only in letter case is not saved,
  // which leaves an earlier "m2_old" in place.
  if (had_old && !EqualsIgnoreCaseAscii(old, value)) env.WriteValue("m2_old", old);
  env.WriteValue("m2", value);
}

}  // namespace

uint8_t Crc8Maxim(std::string_view bytes) {
  uint8_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The low bit leaves first, and 0x8C is applied when it was 1. The single byte 0x01 goes
    // through 8C, 46, 23, 9D, C2, 61, BC and ends at 5E.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : (crc >> 1);
  }
  return crc;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool ContainsIgnoreCase(std::wstring_view text, std::wstring_view part) { return ContainsFolded(text, part); }

// ---- mid -------------------------------------------------------------------

std::string MidSourceText(const MidFacts& facts, bool* cacheable) {
  // Joined without separators in a fixed order; another order or format would give machines
  // without a valid cache a different identifier.
  std::string text = facts.cpu + facts.disk + facts.adapter;
  *cacheable = !text.empty();
  if (text.empty()) text = kMidFailedText;
  return text;
}

std::string MidFromText(std::string_view text) { return Md5Hex(text.substr(0, kMidSourceLimit)); }

bool IsValidMidCache(std::string_view value) {
  if (value.size() != 2 * kMidLength) return false;
  // The first half is hashed as stored, so a change in its letter case invalidates the entry,
  // while the digest half may be in either case.
  const std::string digest = Md5Hex(value.substr(0, kMidLength));
  return !digest.empty() && EqualsIgnoreCaseAscii(digest, value.substr(kMidLength));
}

std::string ResolveMid(MidEnvironment& env) {
  std::string cached;
  const bool had_old = env.ReadValue("mid", &cached);
  // A valid cache wins without a look at the hardware, so mid survives a changed disk or network
  // card.
  if (had_old && IsValidMidCache(cached)) return cached.substr(0, kMidLength);

  MidFacts facts;
  env.Collect(&facts);
  bool cacheable = false;
  const std::string mid = MidFromText(MidSourceText(facts, &cacheable));
  if (mid.empty()) return mid;
  // The MD5 of the failure text is returned but not stored, so a later process can still find real
  // facts.
  if (cacheable) {
    const std::string check = Md5Hex(mid);
    if (!check.empty()) {
      if (had_old) env.WriteValue("mid_old", cached);
      env.WriteValue("mid", mid + check);
    }
  }
  return mid;
}

// ---- mid2 ------------------------------------------------------------------

Mid2Value ComposeMid2(const Mid2Facts& facts, bool elevated, const uint8_t* guid) {
  std::string body;
  uint8_t kind = 0;
  // The processor alone is not enough: with neither adapter nor disk the body is random, and cpu
  // enters neither the body nor the kind.
  if (!facts.adapter.empty() || !facts.disk.empty()) {
    if (!facts.adapter.empty()) kind |= kMid2KindAdapter;
    if (!facts.disk.empty()) kind |= kMid2KindDisk;
    if (!facts.cpu.empty()) kind |= kMid2KindCpu;
    // All three facts give 0x01 | 0x02 | 0x08 | 0x20 = 0x2b; adapter and disk without the
    // processor give 0x23.
    kind |= kMid2KindDigest;
    body = Sha1Hex(facts.adapter + facts.disk + facts.cpu);
    // The test for empty matters: a replace in an empty body would leave just the 8 prefix digits,
    // and the failed digest would pass as ok.
    if (!body.empty() && !elevated) body.replace(0, 8, kUnelevatedPrefix);
  } else {
    kind = kMid2KindRandom;
    // 8 prefix digits and 32 GUID digits make 40, the length of an SHA-1 body.
    if (guid) body = kRandomPrefix + HexLower(guid, 16);
  }
  Mid2Value value;
  value.ok = !body.empty();
  if (!value.ok) body.assign(40, '0');
  value.text = body + HexByte(kind);
  value.text += HexByte(Crc8Maxim(value.text));
  return value;
}

bool IsValidMid2(std::string_view value) {
  if (value.size() != kMid2Length) return false;
  const std::string_view check = value.substr(42);
  // Only the check digits are tested as hex. The other 42 characters are covered by the CRC, which
  // depends on their letter case.
  if (!IsHexDigit(check[0]) || !IsHexDigit(check[1])) return false;
  const int stored = HexValue(check[0]) * 16 + HexValue(check[1]);
  return stored == Crc8Maxim(value.substr(0, 42));
}

bool IsRandomMid2(std::string_view value) { return value.substr(0, 8) == kRandomPrefix; }

std::string ResolveMid2(Mid2Environment& env) {
  const bool elevated = env.IsElevated();
  std::string cached;
  const bool had_old = env.ReadValue("m2", &cached);
  const bool cache_valid = had_old && IsValidMid2(cached);
  const bool cache_random = cache_valid && IsRandomMid2(cached);
  // Without elevation the hardware digest would differ ("eeeeeeee"), so an
  // elevated run's value is kept.
  if (cache_valid && !elevated) return cached;

  // With an adapter or disk known, the result depends on the facts and the elevation alone, so it
  // can be compared with the cache. A GUID is made only when both are missing.
  auto compute = [&](const Mid2Facts& facts) {
    uint8_t guid[16] = {};
    const bool need_guid = facts.adapter.empty() && facts.disk.empty();
    const bool have_guid = need_guid && env.NewGuid(guid);
    return ComposeMid2(facts, elevated, have_guid ? guid : nullptr);
  };

  Mid2Facts facts;
  env.Collect(&facts);
  bool have_early = false;
  Mid2Value early;
  if (!facts.adapter.empty() || !facts.disk.empty()) {
    if (cache_valid) {
      // Reached only when elevated with a valid cache. An unchanged result ends here without a
      // pause or a write, and a failed digest keeps the cache.
      early = compute(facts);
      if (!early.ok) return cached;
      if (EqualsIgnoreCaseAscii(early.text, cached)) return cached;
      have_early = true;
    }
  } else if (cache_random) {
    // A fresh GUID would change the identifier at each such run, so the random one stays.
    return cached;
  }

  bool found_more = false;
  // One missing fact is enough for a second try. A processor text that first appears then also
  // counts as found.
  if (facts.adapter.empty() || facts.disk.empty()) {
    env.Pause();
    const Mid2Facts before = facts;
    env.Collect(&facts);
    found_more = !(facts == before);
  }
  // The early value is the one written when both facts are known now or the
  // second collection added nothing. The other products of the maker share
  // the cache and write it so; a value computed otherwise here would be
  // replaced by their next run and flip back and forth.
  const bool both_known = !facts.adapter.empty() && !facts.disk.empty();
  if (have_early && (both_known || !found_more)) {
    WriteWithOld(env, had_old, cached, early.text);
    return early.text;
  }
  const Mid2Value value = compute(facts);
  // A random identifier is preferred to a body of zeros.
  if (!value.ok && cache_random) return cached;
  WriteWithOld(env, had_old, cached, value.text);
  return value.text;
}

// ---- hardware text rules ---------------------------------------------------

std::string IdentifyString(const uint8_t* identify, size_t size, int first_word, int last_word) {
  // Word n occupies bytes 2n and 2n + 1, so words 10 to 19 need at least 40 bytes.
  if (!identify || first_word < 0 || last_word < first_word || static_cast<size_t>(last_word) * 2 + 2 > size) {
    return std::string();
  }
  std::string text;
  for (int word = first_word; word <= last_word; ++word) {
    // The first character of each pair is in the high byte: stored bytes 'B', 'A' read as "AB".
    const char high = static_cast<char>(identify[word * 2 + 1]);
    const char low = static_cast<char>(identify[word * 2]);
    if (high) text += high;
    if (low) text += low;
  }
  return text;
}

std::string DecodeDescriptorSerial(std::string_view raw, bool hex_form) {
  const std::string trimmed = TrimSpaces(raw);
  // Two digits make a byte and bytes are swapped in pairs, so a decodable text has a multiple of 4
  // digits.
  if (!hex_form || trimmed.empty() || trimmed.size() % 4 != 0) return trimmed;
  std::string bytes;
  for (size_t i = 0; i < trimmed.size(); i += 2) {
    if (!IsHexDigit(trimmed[i]) || !IsHexDigit(trimmed[i + 1])) return trimmed;
    bytes += static_cast<char>(HexValue(trimmed[i]) * 16 + HexValue(trimmed[i + 1]));
  }
  // "42413231" gives the bytes "BA21" and, swapped, "AB12".
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  for (char c : bytes) {
    // An unprintable byte means the digits are taken as the serial itself: "1234" gives 0x34 and
    // 0x12, and 0x12 is below 0x20, so "1234" is kept.
    if (c != 0 && (c < 0x20 || c > 0x7E)) return trimmed;
  }
  std::string text;
  for (char c : bytes) {
    if (c) text += c;
  }
  return TrimSpaces(text);
}

std::string DescriptorDiskText(std::string_view serial, std::string_view vendor,
                               std::string_view product) {
  std::string text(serial);
  text.append(vendor).append(product);
  // Only the outer spaces go; padding between the three parts stays and so enters the digest.
  return TrimSpaces(text);
}

std::string FormatMacAddress(const uint8_t address[6]) {
  char text[13];
  std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return text;
}

std::string PickAdapterAddress(const std::vector<AdapterCandidate>& candidates) {
  std::string wired, wireless;
  for (const AdapterCandidate& c : candidates) {
    if (c.address.empty()) continue;
    std::string& best = c.wireless ? wireless : wired;
    // Addresses from FormatMacAddress have equal length and uppercase digits, so text order is
    // numeric order. Taking the smallest makes the result independent of the order in which cards
    // are listed.
    if (best.empty() || c.address < best) best = c.address;
  }
  return wired.empty() ? wireless : wired;
}

bool IsPciBusType(std::wstring_view bus_type) {
  // Read as a number the way the C runtime would: leading digits only.
  size_t i = 0;
  while (i < bus_type.size() && bus_type[i] == L' ') ++i;
  long value = 0;
  bool any = false;
  // The bound keeps |value| at 9999 or less, so long digit runs cannot overflow. "5x" reads as 5,
  // while "x5" and an empty text hold no number.
  for (; i < bus_type.size() && bus_type[i] >= L'0' && bus_type[i] <= L'9' && value < 1000; ++i) {
    value = value * 10 + (bus_type[i] - L'0');
    any = true;
  }
  return any && value == 5;
}

bool IsWirelessClassEntry(std::wstring_view driver_desc, std::wstring_view lower_range) {
  return ContainsFolded(driver_desc, std::wstring_view(L"Wireless")) ||
         ContainsFolded(lower_range, std::wstring_view(L"wlan")) ||
         ContainsFolded(lower_range, std::wstring_view(L"vwifi"));
}

IpHelperAdapterKind ClassifyIpHelperAdapter(unsigned type, std::string_view description) {
  constexpr unsigned kIeee80211 = 71;  // IF_TYPE_IEEE80211
  constexpr unsigned kEthernet = 6;    // MIB_IF_TYPE_ETHERNET
  if (type == kIeee80211) return IpHelperAdapterKind::kWireless;
  if (type != kEthernet) return IpHelperAdapterKind::kIgnored;
  // Some wireless cards report themselves as Ethernet, so the description is searched as well.
  return ContainsFolded(description, std::string_view("wifi")) ||
                 ContainsFolded(description, std::string_view("wireless"))
             ? IpHelperAdapterKind::kWireless
             : IpHelperAdapterKind::kWired;
}

}  // namespace telemetry
