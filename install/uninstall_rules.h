// The rules of the uninstall flow that need no system: the installed-games
// list, the farewell address and the data-directory guard. Pure code, usable
// without Windows.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace uninstall_rules {

// True when |list| is exactly ";<id>;" (letter case counts) for a non-empty
// |game_id|: the game is the last of its family.
bool IsOnlyGame(const std::wstring& list, const std::wstring& game_id);

// The list without |game_id|: at the first ";<id>;" the id and the semicolon
// after it are taken out (";kzr;abc;" without kzr is ";abc;", ";kzr;" without
// kzr is ";"). A list without the id comes back unchanged.
std::wstring RemoveGameFromList(const std::wstring& list, const std::wstring& game_id);

// |list| with each of |game_ids| that it lacks appended (";abc;" with kzr
// is ";abc;kzr;"; an empty list or ";" becomes ";kzr;"). Letter case counts,
// as in the other list rules; empty ids are skipped.
std::wstring AddGamesToList(const std::wstring& list, const std::vector<std::wstring>& game_ids);

// The configured farewell address |page| with "from=<from>" appended, joined
// by "&" when |page| already has a "?" after its first character, else by "?".
std::wstring FarewellUrl(const std::wstring& page, const std::wstring& from);

// The configured word that picks a row of the farewell table at random.
inline constexpr wchar_t kRandomPage[] = L"random";

// The farewell table: three rows, all the family's game-distribution service
// at |host| ("host[:port]"), path "/login/dispense", query
// "channel=qv_uninstall".
std::array<std::wstring, 3> FarewellTable(const std::wstring& host);
// |n| clamped into the rows of the table.
size_t ClampFarewellRow(int n);

// The files of the install directory that the uninstall removes, after the
// game's own four ("<id>.json", ".exe", ".ico", ".ui" in this order) the
// uninstall shortcut when its name is not empty.
std::array<std::wstring, 4> GameFileNames(const std::wstring& game_id);

// True when |dir| names a directory below a drive or share root: "X:\name..."
// or "\\server\share\name...". An unresolved data folder leaves an empty or
// root-relative path ("\kzr"), and everything built on it would land at the
// root of some drive.
bool IsRootedBelowDrive(const std::wstring& dir);

}  // namespace uninstall_rules
