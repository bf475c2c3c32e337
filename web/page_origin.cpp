#include "web/page_origin.h"

#include <algorithm>

namespace web {
namespace {

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsSchemeChar(wchar_t c, bool first) {
  const wchar_t l = LowerAscii(c);
  if (l >= L'a' && l <= L'z') return true;
  if (first) return false;
  return (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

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
  std::wstring_view host = authority;
  if (!host.empty() && host.front() == L'[') {
    const size_t close = host.find(L']');
    if (close == std::wstring_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    const size_t port = host.find(L':');
    if (port != std::wstring_view::npos) host = host.substr(0, port);
  }
  if (host.empty()) return false;
  PageOrigin origin;
  origin.scheme.reserve(colon);
  for (size_t i = 0; i < colon; ++i) origin.scheme += LowerAscii(url[i]);
  origin.host.reserve(host.size());
  for (wchar_t c : host) origin.host += LowerAscii(c);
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
  if (refused_host) *refused_host = origin.host;
  return false;
}

}  // namespace web
