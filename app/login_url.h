// The login page's address: the attribution parameters the game's server
// reads, and the portals through which the game is entered with a hidden
// window. Pure text rules, free of Windows, so they build natively too.
#pragma once

#include <string>

namespace login_url {

// The values appended to the login address, in their order there.
struct Params {
  long long timestamp = 0;  // seconds since 1970-01-01 UTC
  std::wstring channel;
  std::wstring from;
  std::wstring mid;
  std::wstring version;
  std::wstring last_run_time;
  std::wstring guid;  // appended only when non-empty
};

// Appends "timestamp" (after "?" or "&"), "channel", "from", "mid",
// "version", "lastRunTime" and "guid" to |url|. Values go in unencoded, as
// the servers expect them. "channel", "from" and "mid" are left out when the
// address, as extended so far, already contains that text anywhere (so a
// channel named "frommid" also keeps "from" and "mid" out).
void Append(std::wstring& url, const Params& params);

// Host fragments of the portals that embed the game; a login address on one
// of them starts the window hidden until the page reports itself ready.
extern const wchar_t* const kHiddenStartHosts[2];

// True when |url| contains one of kHiddenStartHosts (case-sensitive).
bool IsHiddenStart(const std::wstring& url);

}  // namespace login_url
