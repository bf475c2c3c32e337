// Where the engine's browser runs, and how it is found and started: the one
// place that knows the host. Under Wine that is the Linux Chromium, kept by
// the native watchdog (watchdog/), its protocol on a pipe relayed over one
// token-guarded loopback link, its windows on the X display that Wine draws
// on. A Windows build of the same transport replaces this file alone: find a
// Chromium-family browser (chrome.exe or msedge.exe under the App Paths key),
// start it with --remote-debugging-pipe on inherited pipe handles inside a job
// object that ends it with us, relay those handles over the same link, and
// parent each view's browser window with SetParent instead of the X calls.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace webview_engine {

// Wine path conversions (empty when not running under Wine).
std::string UnixPathOf(const std::wstring& dos_path);
std::wstring DosPathOf(const std::string& unix_path);
// The Chromium binary the engine starts (NQ_WEBVIEW_CHROMIUM overrides the
// default); empty when it does not exist.
std::string FindChromium();

bool MakeDirectories(const std::wstring& path);
// 48 random hexadecimal digits.
bool RandomToken(std::string* token);

// A browser started: the link to its protocol and its process.
struct StartedBrowser {
  int port = 0;       // on 127.0.0.1, offered once
  std::string token;  // to present first on the link
  unsigned long pid = 0;
};

// Starts the browser with |profile| (an existing folder) as its user data,
// removed when it ends if |temporary|, with the engine's |switches| added to
// the host's own. Waits up to |timeout_ms| for the link to be offered.
bool StartBrowserProcess(const std::wstring& profile, bool temporary, const std::vector<std::wstring>& switches,
                         unsigned timeout_ms, StartedBrowser* started);

}  // namespace webview_engine
