// The system and library headers most product sources include. Compiled once
// per build tree: a source otherwise spends most of its compile time parsing
// <windows.h> and the shell's headers.
// winsock2.h first, as a source that serves sockets has it, before windows.h
// brings in the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
