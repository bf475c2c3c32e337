/*
 * Holds the product rows, the accepted publisher names and the rules tied to product ids. Callers
 * scan the rows through ProductRows or fetch one with FindProduct, then pass it to
 * ProductDataFolder and ProductRegistryKey, which fill in the client's values from its family
 * name. The id rules are lists apart from the rows, so adding a product means looking at both.
 */
#include "telemetry/product_tables.h"

#include <windows.h>

#include "app/app_names.h"
#include "app/resource_ids.h"
#include "base/app_module.h"
#include "telemetry/statistic_url.h"

namespace telemetry {
namespace {

// Row 0 is the client. It has no marker: it is what remains when no other
// product's marker is found. Its data folder and channel key are its family's
// (ProductDataFolder, ProductRegistryKey).
const ProductRow kRows[] = {
    {0, L"", L"", L"", L"Nevaquar", kStatisticsUrlTemplate},
    {1, L"", L"", L"", L"", L""},
    {2, L"", L"", L"", L"", L""},
    {3, L"", L"", L"", L"", L""},
    {4, L"", L"", L"", L"", L""},
    {5, L"", L"", L"", L"", L""},
    {6, L"", L"", L"", L"", L""},
    {7, L"", L"", L"", L"", L""},
    {8, L"", L"", L"", L"", L""},
    {9, L"", L"", L"", L"", L""},
    {10, L"", L"", L"", L"", L""},
    {11, L"", L"", L"", L"", L""},
    {12, L"", L"", L"", L"", L""},
    {13, L"", L"", L"", L"", L""},
    {14, L"", L"", L"", L"", L""},
};

// The maker's companies, in Latin and Chinese script.
constexpr const wchar_t* kAcceptedPublishers[] = {
    L"Nevaquar Interactive Ltd.",
    L"Nevaquar Technology (Shenzhen) Co., Ltd.",
    L"Brevplay Network Technology Co., Ltd.",
    L"Zov Software Co., Ltd.",
    L"Zov Network Technology Co., Ltd.",
    L"Quarvel Games Ltd.",
    L"Ferrant Digital Entertainment Co., Ltd.",
    L"Velmora Online Ltd.",
    L"涅瓦夸互动有限公司",
    L"涅瓦夸科技（深圳）有限公司",
    L"布雷夫普雷网络科技有限公司",
    L"佐夫软件有限公司",
    L"佐夫网络科技有限公司",
    L"夸维尔游戏有限公司",
    L"费兰特数字娱乐有限公司",
    L"维尔莫拉在线有限公司",
};
// Adding or dropping a name stops the build until this count is changed with it.
static_assert(sizeof(kAcceptedPublishers) / sizeof(kAcceptedPublishers[0]) == 16);

bool OneOf(int id, std::initializer_list<int> ids) {
  for (int candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

}  // namespace

// The rows are static: the pointer stays valid and must not be freed.
const ProductRow* ProductRows(int* count) {
  *count = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
  return kRows;
}

const ProductRow* FindProduct(int id) {
  // Matches the id field, not the position, so a row's place in the table does not matter here.
  for (const ProductRow& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// String resource 125 as AppNames holds it; read from the executable when
// the names are not set up yet.
std::wstring ClientFamilyName() {
  const std::wstring& family = AppNames::GetInstance()->family_name();
  return family.empty() ? base::LoadResourceString(IDS_FAMILY_NAME) : family;
}

std::wstring ProductDataFolder(const ProductRow& row) {
  return row.id == 0 ? ClientFamilyName() : std::wstring(row.data_folder);
}

std::wstring ProductRegistryKey(const ProductRow& row) {
  if (row.id != 0) return row.registry_key;
  const std::wstring family = ClientFamilyName();
  // An unknown family gives "" instead of a bare "SOFTWARE\", which would send the channel lookup
  // to the shared parent key. A family "Abc" gives "SOFTWARE\Abc".
  return family.empty() ? std::wstring() : L"SOFTWARE\\" + family;
}

bool UsesZovSettingsFile(int id) { return OneOf(id, {1, 2, 3, 4, 5, 7, 9}); }
// Id 4 does not depend on this choice in GetDefaultChannel, which names its PID and SUBPID values
// itself.
const wchar_t* ChannelValueName(int id) { return OneOf(id, {1, 2, 12, 14}) ? L"VendorID" : L"PID"; }
// Neither id is in the VendorID list above, so both read PID.
bool ChannelFromCurrentUser(int id) { return OneOf(id, {3, 10}); }
bool ChannelJoinsSubPid(int id) { return id == 4; }

bool IsAcceptedPublisher(std::wstring_view display_name) {
  if (display_name.empty()) return false;
  for (const wchar_t* publisher : kAcceptedPublishers) {
    // The view need not be null-terminated, so its length is passed; -1 lets the call measure the
    // table's name. The whole name must match, not just its beginning.
    if (::CompareStringOrdinal(display_name.data(), static_cast<int>(display_name.size()), publisher, -1, TRUE) ==
        CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace telemetry
