// libFuzzer target for the page origin rule and the parent-domain cookie
// rule (web/page_origin.h), built natively by run_fuzz.sh. The input is read
// as UTF-16 addresses; the checks are the properties the bridge and the
// cookie copy rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/page_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring url;
  for (size_t i = 0; i + 1 < size; i += 2) url += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));

  web::PageOrigin origin;
  const bool parsed = web::ParsePageOrigin(url, &origin);
  web::TrustedOrigins trusted;
  trusted.Add(url);
  // An address trusts itself exactly when it has an origin, and never a
  // longer host that merely starts with its own.
  if (trusted.Allows(url) != parsed) std::abort();
  if (parsed) {
    if (origin.host.empty() || origin.scheme.empty()) std::abort();
    const std::wstring longer = origin.scheme + L"://" + origin.host + L"x.test/";
    if (trusted.Allows(longer)) std::abort();
  }
  // Every cookie domain is a proper parent of the host (a trailing dot
  // aside), in the same scheme.
  std::wstring host = origin.host;
  while (!host.empty() && host.back() == L'.') host.pop_back();
  for (const std::wstring& parent : web::ParentDomainCookieUrls(url)) {
    web::PageOrigin p;
    if (!parsed && url.size() <= 1023) std::abort();
    if (!web::ParsePageOrigin(parent, &p)) std::abort();
    if (parsed && (p.scheme != origin.scheme || p.host.size() >= host.size() ||
                   host.compare(host.size() - p.host.size(), p.host.size(), p.host) != 0)) {
      std::abort();
    }
  }
  return 0;
}
