/*
 * Edits semicolon-enclosed lists of game ids, builds farewell addresses and file names, and judges
 * whether a path lies deep enough to work under. The functions share no state and touch no files,
 * so they can be called in any order. The list functions match ids through the same enclosed form,
 * and the editing ones return a new string.
 */
#include "install/uninstall_rules.h"

namespace uninstall_rules {
namespace {

// Semicolons on both sides keep a short id from matching inside a longer one: ";kz;" is not found
// in ";kzr;".
std::wstring Enclosed(const std::wstring& game_id) { return L";" + game_id + L";"; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool IsOnlyGame(const std::wstring& list, const std::wstring& game_id) {
  return !game_id.empty() && list == Enclosed(game_id);
}

std::wstring RemoveGameFromList(const std::wstring& list, const std::wstring& game_id) {
  const std::wstring token = Enclosed(game_id);
  const size_t at = list.empty() ? std::wstring::npos : list.find(token);
  if (at == std::wstring::npos) return list;
  std::wstring out = list;
  // The leading semicolon stays: it closes the id before this one.
  out.erase(at + 1, token.size() - 1);
  return out;
}

std::wstring AddGamesToList(const std::wstring& list, const std::vector<std::wstring>& game_ids) {
  std::wstring out = list;
  for (const std::wstring& id : game_ids) {
    // Searching the growing result, not the original list, also drops an id that occurs twice in
    // game_ids.
    if (id.empty() || out.find(Enclosed(id)) != std::wstring::npos) continue;
    if (out.empty() || out.back() != L';') out += L';';
    out += id + L";";
  }
  return out;
}

std::wstring FarewellUrl(const std::wstring& page, const std::wstring& from) {
  const bool has_query = page.find(L'?', 1) != std::wstring::npos;
  return page + (has_query ? L"&" : L"?") + L"from=" + from;
}

std::array<std::wstring, 3> FarewellTable(const std::wstring& host) {
  const std::wstring row = L"http://" + host + L"/login/dispense?channel=qv_uninstall";
  return {row, row, row};
}

size_t ClampFarewellRow(int n) {
  // Negative values must go before the cast, which would turn -1 into a huge index.
  if (n < 0) return 0;
  return n > 2 ? 2 : static_cast<size_t>(n);
}

std::array<std::wstring, 4> GameFileNames(const std::wstring& game_id) {
  return {game_id + L".json", game_id + L".exe", game_id + L".ico", game_id + L".ui"};
}

bool IsRootedBelowDrive(const std::wstring& dir) {
  size_t rest = 0;
  if (dir.size() >= 3 && IsDriveLetter(dir[0]) && dir[1] == L':' && IsSeparator(dir[2])) {
    rest = 3;
  } else if (dir.size() >= 2 && IsSeparator(dir[0]) && IsSeparator(dir[1])) {
    // "\\server\share\": the share is the root.
    size_t server_end = dir.find_first_of(L"\\/", 2);
    if (server_end == std::wstring::npos || server_end == 2) return false;
    size_t share_end = dir.find_first_of(L"\\/", server_end + 1);
    // "\\srv\share" without a closing separator ends here, as does an empty share name.
    if (share_end == std::wstring::npos || share_end == server_end + 1) return false;
    rest = share_end + 1;
  } else {
    return false;
  }
  // At least one real component below the root.
  for (size_t i = rest; i < dir.size(); ++i) {
    // Dots and separators alone do not count: "C:\..\" is refused, "C:\kzr" accepted.
    if (!IsSeparator(dir[i]) && dir[i] != L'.') return true;
  }
  return false;
}

}  // namespace uninstall_rules
