#include "web/page_origin.h"

#include <algorithm>
#include <cwchar>

namespace web {
namespace {

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsSchemeChar(wchar_t c, bool first) {
  const wchar_t l = LowerAscii(c);
  if (l >= L'a' && l <= L'z') return true;
  if (first) return false;
  return (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

// "" for a scheme without a well-known port.
std::wstring DefaultPort(const std::wstring& scheme) {
  if (scheme == L"http") return L"80";
  if (scheme == L"https") return L"443";
  return std::wstring();
}

// What Chromium's command line trims as white space, plus the invisible
// format characters a page could hide a switch behind.
bool IsTrimmedSpace(wchar_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  if (c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029) return true;
  return c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Limits of the address parts the cookie copy reads.
constexpr size_t kMaxUrlParsed = 1023;
constexpr size_t kMaxScheme = 9;
constexpr size_t kMaxHost = 1023;

}  // namespace

bool ParsePageOrigin(std::wstring_view url, PageOrigin* out) {
  size_t colon = 0;
  while (colon < url.size() && IsSchemeChar(url[colon], colon == 0)) ++colon;
  if (colon == 0 || colon >= url.size() || url[colon] != L':') return false;
  // Browsers take "\" for "/" in web addresses, so "http:\\host" names a host too.
  size_t start = colon + 1;
  auto is_slash = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  if (start + 1 >= url.size() || !is_slash(url[start]) || !is_slash(url[start + 1])) return false;
  start += 2;
  size_t end = start;
  while (end < url.size() && url[end] != L'/' && url[end] != L'\\' && url[end] != L'?' && url[end] != L'#') ++end;
  std::wstring_view authority = url.substr(start, end - start);
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);
  // The host ends at a port of digits only; anything else after it (or
  // after a bracketed literal) is no address a browser would load.
  size_t host_end = 0;
  if (!authority.empty() && authority.front() == L'[') {
    host_end = authority.find(L']');
    if (host_end == std::wstring_view::npos) return false;
    ++host_end;
  } else {
    host_end = std::min(authority.find(L':'), authority.size());
  }
  std::wstring_view host = authority.substr(0, host_end);
  std::wstring_view rest = authority.substr(host_end);
  std::wstring port;
  if (!rest.empty()) {
    if (rest.front() != L':') return false;
    for (wchar_t c : rest.substr(1)) {
      if (c < L'0' || c > L'9') return false;
      if (port == L"0") port.clear();  // leading zeros name the same port
      port += c;
      if (port.size() > 5) return false;
    }
    unsigned long number = 0;
    for (wchar_t c : port) number = number * 10 + (c - L'0');
    if (number > 65535) return false;
  }
  if (host.empty()) return false;
  if (host.front() == L'[') {
    // An IPv6 literal: hex digits, colons and dots only.
    for (wchar_t c : host.substr(1, host.size() - 2)) {
      const bool hex = (c >= L'0' && c <= L'9') || (LowerAscii(c) >= L'a' && LowerAscii(c) <= L'f');
      if (!hex && c != L':' && c != L'.') return false;
    }
  } else {
    for (wchar_t c : host) {
      if (c < 0x20 || c == 0x7f || std::wcschr(L" <>[]^|", c)) return false;
    }
  }
  PageOrigin origin;
  origin.scheme.reserve(colon);
  for (size_t i = 0; i < colon; ++i) origin.scheme += LowerAscii(url[i]);
  origin.host.reserve(host.size());
  for (wchar_t c : host) origin.host += LowerAscii(c);
  if (port != DefaultPort(origin.scheme)) origin.port = std::move(port);
  *out = std::move(origin);
  return true;
}

void TrustedOrigins::Add(std::wstring_view url) {
  PageOrigin origin;
  if (!ParsePageOrigin(url, &origin)) return;
  if (std::find(origins_.begin(), origins_.end(), origin) == origins_.end()) origins_.push_back(origin);
}

bool TrustedOrigins::Allows(std::wstring_view url, std::wstring* refused_host) const {
  PageOrigin origin;
  if (!ParsePageOrigin(url, &origin)) {
    if (refused_host) *refused_host = std::wstring(url);
    return false;
  }
  if (std::find(origins_.begin(), origins_.end(), origin) != origins_.end()) return true;
  if (refused_host) *refused_host = origin.HostAndPort();
  return false;
}

void TrustedOrigins::AddWithSecure(std::wstring_view url) {
  PageOrigin origin;
  if (!ParsePageOrigin(url, &origin)) return;
  Add(url);
  if (origin.scheme != L"http") return;
  origin.scheme = L"https";
  if (origin.port == L"443") origin.port.clear();
  if (std::find(origins_.begin(), origins_.end(), origin) == origins_.end()) origins_.push_back(origin);
}

TrustedOrigins GameTrustedOrigins(std::wstring_view login_url, std::wstring_view extra) {
  TrustedOrigins origins;
  origins.AddWithSecure(login_url);
  size_t start = 0;
  while (start < extra.size()) {
    size_t end = extra.find_first_of(L" \t\r\n,;", start);
    if (end == std::wstring_view::npos) end = extra.size();
    if (end > start) origins.Add(extra.substr(start, end - start));
    start = end + 1;
  }
  return origins;
}

bool IsWebAddress(std::wstring_view url, std::wstring* trimmed) {
  while (!url.empty() && IsTrimmedSpace(url.front())) url.remove_prefix(1);
  while (!url.empty() && IsTrimmedSpace(url.back())) url.remove_suffix(1);
  PageOrigin origin;
  if (!ParsePageOrigin(url, &origin) || (origin.scheme != L"http" && origin.scheme != L"https")) return false;
  if (trimmed) *trimmed = std::wstring(url);
  return true;
}

std::vector<std::wstring> ParentDomainCookieUrls(std::wstring_view url) {
  std::vector<std::wstring> urls;
  if (url.size() > kMaxUrlParsed) {
    const size_t query = url.find(L'?', 1);
    if (query != std::wstring_view::npos && query <= kMaxUrlParsed) url = url.substr(0, query);
  }
  PageOrigin origin;
  if (!ParsePageOrigin(url, &origin)) return urls;
  if (origin.scheme.size() > kMaxScheme || origin.host.size() > kMaxHost) return urls;
  // Addresses, not names: digits and dots, or a bracketed IPv6 literal.
  if (origin.host.find_first_not_of(L"0123456789.") == std::wstring::npos) return urls;
  if (origin.host.front() == L'[') return urls;
  std::vector<std::wstring> labels;
  for (size_t start = 0; start <= origin.host.size();) {
    size_t dot = origin.host.find(L'.', start);
    if (dot == std::wstring::npos) dot = origin.host.size();
    // An empty label is no domain name: such a host has no parents.
    if (dot == start) return urls;
    labels.push_back(origin.host.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.size() < 2) return urls;
  // From the second-level domain outwards, stopping short of the host itself.
  std::wstring domain = labels.back();
  for (size_t i = labels.size() - 2; i >= 1; --i) {
    domain = labels[i] + L"." + domain;
    urls.push_back(origin.scheme + L"://" + domain);
  }
  return urls;
}

}  // namespace web
