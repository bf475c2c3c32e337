// Item names from archives are untrusted: a name such as "..\..\x.dll" or
// "C:\x.dll" would otherwise write outside the folder being unpacked into,
// and "COM1.txt" would open a port instead of a file. Both archive readers
// pass every name through here before any file is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace archive_path {

// Turns an item name into a path relative to the destination, with every "/"
// as "\". Refuses (false, |relative| untouched) an empty name, a rooted name
// ("\x", "\\server\share"), any ":" (drive letters, alternate streams), a NUL,
// any component made only of dots and blanks other than "." (".." and the
// forms Windows folds into it), and any component that names a DOS device.
bool MakeRelativePath(std::wstring_view name, std::wstring* relative);

// True when Windows opens a device for this path component: "CON", "PRN",
// "AUX", "NUL", "COM0"-"COM9", "LPT0"-"LPT9" (also with the superscript
// digits 1-3), "CONIN$", "CONOUT$", in any case, with or without an extension
// and with trailing dots or blanks ("nul .txt", "COM1.").
bool IsDeviceName(std::wstring_view component);

// The longest paths the system creates: MAX_PATH (260) with its terminating
// NUL, and for a folder 12 characters less, kept for an 8.3 name inside it.
constexpr size_t kMaxFilePath = 259;
constexpr size_t kMaxFolderPath = 247;

// True when |path| (a file, or a folder when |folder| is set) and the folders
// above it are within those limits. Checked before anything of an item is
// made, so that a long name fails at once instead of after building part of
// its tree.
bool FitsPathLimits(std::wstring_view path, bool folder);

}  // namespace archive_path
