// Which pages may use the client's page commands. The commands write the
// registry and the cookie store, so only the game's own pages may call them:
// a page is trusted when the scheme, host and port of the calling document's
// address equal those of a trusted origin. Free of Windows, so it also builds
// natively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// Scheme, host and port of an address; scheme and host lower-cased (ASCII).
// The port is decimal without leading zeros, and empty when it is the
// scheme's default (80 for http, 443 for https) or not given.
struct PageOrigin {
  std::wstring scheme;
  std::wstring host;
  std::wstring port;
  bool operator==(const PageOrigin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  // "host" or "host:port", as refusal records name it.
  std::wstring HostAndPort() const { return port.empty() ? host : host + L":" + port; }
};

// Reads "scheme://[user@]host[:port]..." as a browser would: the authority
// ends at the first "/", "\", "?" or "#", the host follows the last "@" in
// it, and a port or a bracketed IPv6 literal is handled. False when |url| has
// no scheme, no host, a host with a character no host may hold, or a port
// that is not digits; |out| is then untouched.
bool ParsePageOrigin(std::wstring_view url, PageOrigin* out);

class TrustedOrigins {
 public:
  // Trusts the origin of |url|; an address without one (empty, relative,
  // "about:blank") adds nothing.
  void Add(std::wstring_view url);
  // Add, and for an "http" address also the "https" origin of the same host
  // and port (the scheme's default port when it has none): a site that moves
  // its login page to https stays the game's own.
  void AddWithSecure(std::wstring_view url);
  bool empty() const { return origins_.empty(); }
  // True when the origin of |url| is trusted. Otherwise |refused_host|
  // (optional) receives the host (with its port when not the default) that
  // was refused, or |url| itself when it has no host.
  bool Allows(std::wstring_view url, std::wstring* refused_host = nullptr) const;

 private:
  std::vector<PageOrigin> origins_;
};

// The origins a game's pages are trusted from: the login address (the
// address the client starts on, after switches) with its https twin, and the
// addresses listed in |extra| (separated by white space, "," or ";"; an
// entry without an origin adds nothing). No other configured address gains
// trust: those pages open in the system browser.
TrustedOrigins GameTrustedOrigins(std::wstring_view login_url, std::wstring_view extra);

// True for an "http" or "https" address with an origin, after every leading
// and trailing Unicode space and control character is trimmed (Chromium
// trims them before it looks for switches); |trimmed| (optional) receives
// the trimmed address.
bool IsWebAddress(std::wstring_view url, std::wstring* trimmed = nullptr);

// The addresses whose system cookies are copied into a view before it loads
// |url|: the parent domains from the second-level one up to (not including)
// the host itself, as "scheme://domain". None for a host of digits and dots,
// of fewer than three labels, or with an empty label ("a..b", "a.b.").
std::vector<std::wstring> ParentDomainCookieUrls(std::wstring_view url);

}  // namespace web
