/*
 * Extends a login address in place and recognises the portals that start hidden, both by plain
 * substring tests without parsing the address.
 */
#include "app/login_url.h"

namespace login_url {

const wchar_t* const kHiddenStartHosts[2] = {L"web.brevgate.com", L"wan.quarvelhub.com"};

namespace {

bool Contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

}  // namespace

void Append(std::wstring& url, const Params& params) {
  // An address ending in /p gets ?timestamp= and one ending in /p?a=1 gets &timestamp=. Either way
  // a question mark is now present, so later parameters can start with &.
  url += Contains(url, L"?") ? L"&timestamp=" : L"?timestamp=";
  url += std::to_wstring(params.timestamp);
  if (!Contains(url, L"channel")) url += L"&channel=" + params.channel;
  if (!Contains(url, L"from")) url += L"&from=" + params.from;
  if (!Contains(url, L"mid")) url += L"&mid=" + params.mid;
  url += L"&version=" + params.version;
  url += L"&lastRunTime=" + params.last_run_time;
  if (!params.guid.empty()) url += L"&guid=" + params.guid;
}

bool IsHiddenStart(const std::wstring& url) {
  for (const wchar_t* host : kHiddenStartHosts) {
    if (Contains(url, host)) return true;
  }
  return false;
}

}  // namespace login_url
