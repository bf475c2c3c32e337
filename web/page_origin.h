// Which pages may use the client's page commands. The commands write the
// registry and the cookie store, so only the game's own pages may call them:
// a page is trusted when the scheme and host of its top-level address equal
// those of one of the game's configured addresses. Free of Windows, so it
// also builds natively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// Scheme and host of an address, both lower-cased (ASCII).
struct PageOrigin {
  std::wstring scheme;
  std::wstring host;
  bool operator==(const PageOrigin& other) const { return scheme == other.scheme && host == other.host; }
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
  bool empty() const { return origins_.empty(); }
  // True when the origin of |url| is trusted. Otherwise |refused_host|
  // (optional) receives the host that was refused, or |url| itself when it
  // has no host.
  bool Allows(std::wstring_view url, std::wstring* refused_host = nullptr) const;

 private:
  std::vector<PageOrigin> origins_;
};

// The addresses whose system cookies are copied into a view before it loads
// |url|: the parent domains from the second-level one up to (not including)
// the host itself, as "scheme://domain". None for a host of digits and dots,
// of fewer than three labels, or with an empty label ("a..b", "a.b.").
std::vector<std::wstring> ParentDomainCookieUrls(std::wstring_view url);

}  // namespace web
