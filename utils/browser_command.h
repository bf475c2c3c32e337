// The program path inside a shell "open" command text such as
// "C:\B\b.exe" -osint -url "%1", and the address handed to that program.
// Pure code.
#pragma once

#include <string>

namespace utils {

// When ".exe" (exact lower case) occurs after the first character, the text
// is cut right after its first occurrence and one leading double quote is
// removed; otherwise the text is returned unchanged.
std::wstring BrowserPathFromCommand(const std::wstring& command);

// The association's own arguments of |command| (everything after the
// program path) with |argument| in the place of its "%1" or "%L" (quoted or
// not; "%*" is dropped), or appended when it names no place: the browser's
// guards such as "--single-argument" or "-osint" stay in front of it.
std::wstring BrowserParameters(const std::wstring& command, const std::wstring& argument);

// |url| as exactly one command-line argument of the browser: in double
// quotes, with quotes, spaces and control characters percent-encoded (no
// address holds them as they are) and a trailing backslash doubled. Empty
// for an empty address and for one the browser would take as a switch of its
// own (a leading '-' or '/'): a page must not choose the browser's options.
std::wstring BrowserArgument(const std::wstring& url);

}  // namespace utils
