// Product lookups, file versions and the publisher check (the true OS version
// is in telemetry/os_version.h).
// Every lookup fails soft (empty, 0 or false) and logs nothing: callers decide.
// |levels| is how many folders above the executable's folder the product root
// lies (0 for the client).
#pragma once

#include <windows.h>

#include <string>

// True when |path| carries a valid Authenticode signature whose signer is one
// of the accepted publishers.
bool VerifyPublisher(const std::wstring& path);
// Why the last VerifyPublisher on this thread failed, for the caller's log:
// the verification's own result (e.g. TRUST_E_NOSIGNATURE), CERT_E_CHAINING
// or the chain policy's error for a chain that does not hold,
// TRUST_E_SUBJECT_NOT_TRUSTED for a signer that is not an accepted publisher,
// ERROR_FILE_NOT_FOUND for no file; 0 after a pass.
long PublisherCheckFailure();
// The same as text for a log line: "0x800B0100".
std::wstring PublisherCheckFailureText();

// Outside binaries are checked right before their use, and what was checked
// is what is used: the file is held open, refusing every writer, rename and
// delete, from before the check until the loader has mapped it or the
// program has started. Null or false, touching nothing, when the file cannot
// be held or fails VerifyPublisher (GetLastError is then
// TRUST_E_SUBJECT_NOT_TRUSTED and PublisherCheckFailure says why; for a
// loader failure it is the loader's).
//
// LoadVerifiedLibrary: the library's own imports come from its folder and
// System32 only.
HMODULE LoadVerifiedLibrary(const std::wstring& path);
// StartVerifiedProgram: the shell's "open" of |path| with |params|.
bool StartVerifiedProgram(const std::wstring& path, const std::wstring& params, int show);

// The first signature check of a process loads the system's certificate
// stores, which takes a few hundred milliseconds. Start opens the root store
// and checks the running executable on a thread of its own (once per
// process), so the stores are loaded while the main thread goes on (a check
// made meanwhile waits for it); End waits for that thread
// (at most a few seconds) and must come before the process ends.
void StartPublisherCheckWarmUp();
void EndPublisherCheckWarmUp();

// The product id whose marker file lies in the product root; 0 when none does.
int DetectProduct(int levels);
// Full path of the product's settings file (its folder is created), or "".
std::wstring GetSettingsFile(int levels);
// The product's registered channel, or "".
std::wstring GetDefaultChannel(int levels);
std::wstring GetAppName(int levels);
std::wstring GetDefaultTemplate(int levels);
// Version text of the product's marker file, or "".
std::wstring GetAppVersion(int levels);

// The version of |path| as four dot-separated numbers; on 32-bit Windows 10
// and later the file's own "FileVersion" string (commas to dots, no spaces)
// when it has one. False, with |version| untouched, without a version block.
bool GetFileVersion(const std::wstring& path, std::wstring* version);

namespace telemetry {

// The rule of GetFileVersion over the facts read from the file:
// |prefer_string| is "Windows 10 or later on a 32-bit system".
std::wstring FileVersionText(bool prefer_string, const std::wstring& version_string, unsigned long ms,
                             unsigned long ls);

}  // namespace telemetry
