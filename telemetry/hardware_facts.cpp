/*
 * Reads processor, disk and network adapter facts from CPUID, device drivers, the registry and
 * NetBIOS and turns them into short texts for a machine id. The functions outside the unnamed
 * namespace come in two sets, ForMid and ForMid2, which share the helpers but differ in sources,
 * filters and text form. Each disk or adapter function tries its sources in a fixed order, so that
 * order decides the value wherever several sources answer. Helpers report failure as false or an
 * empty result, which sends the caller on to the next source; an empty text at the end means that
 * none answered. Nothing is cached here, so every call queries the system again.
 */
#include "telemetry/hardware_facts.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <cpuid.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "telemetry/machine_id_rules.h"
#include "telemetry/os_version.h"

namespace telemetry {
namespace {

// Control codes the SDK headers here do not carry (values from the DDK):
// the NDIS statistics query and the SCSI miniport IDENTIFY pass-through.
constexpr DWORD kIoctlNdisQueryGlobalStats = 0x00170002;
constexpr DWORD kOid8023PermanentAddress = 0x01010101;
constexpr DWORD kIoctlScsiMiniportIdentify = 0x001B0501;

// The driver interfaces take these packed layouts byte for byte.
static_assert(offsetof(SENDCMDINPARAMS, bBuffer) == 32, "SENDCMDINPARAMS layout");
// This offset is also the size of the header in front of the IDENTIFY data: with 512 data bytes a
// full SMART reply is 16 + 512 = 528 bytes.
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == 16, "SENDCMDOUTPARAMS layout");
static_assert(sizeof(SRB_IO_CONTROL) == 28, "SRB_IO_CONTROL layout");
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "GETVERSIONINPARAMS layout");
#if defined(__i386__)
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36, "descriptor layout");
#endif

// Drive indexes run from 0 to 15. DiskSerialForMid also uses the index as the SCSI port number, so
// this limits both.
constexpr int kMaxDrives = 16;
constexpr wchar_t kNetworkCardsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr wchar_t kNetClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

using base::ScopedKernelHandle;
using base::ScopedRegKey;

// ---- processor -------------------------------------------------------------

std::string CpuVendor() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Zero means the leaf is not supported; the empty vendor then makes both CPU texts empty as
  // well.
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return std::string();
  char vendor[13] = {};
  // CPUID leaf 0 spreads the vendor over EBX, EDX, ECX in that order, for example "Genu", "ineI",
  // "ntel". The thirteenth byte of the array stays zero and ends the string.
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  std::string text = vendor;
  if (text == "GenuineIotel") text = "GenuineIntel";  // a known misreported vendor text
  return text;
}

std::string CpuBrand() {
  // The brand needs leaves 0x80000002 to 0x80000004, so the highest extended leaf must reach the
  // last of them before any is read.
  const unsigned max_extended = __get_cpuid_max(0x80000000u, nullptr);
  if (max_extended < 0x80000004u) return std::string();
  unsigned regs[12] = {};
  // Each leaf yields 16 characters in EAX, EBX, ECX, EDX order: leaf i fills regs[i * 4] to regs[i
  // * 4 + 3], so the last one ends at regs[11] and the total is 48 bytes.
  for (unsigned i = 0; i < 3; ++i) {
    __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
  }
  // One byte more than the 48 copied, so the text is terminated even when the processor fills all
  // of them.
  char brand[49] = {};
  std::memcpy(brand, regs, 48);
  return TrimSpaces(brand);
}

// ---- devices ---------------------------------------------------------------

ScopedKernelHandle OpenDevice(const std::wstring& path, DWORD access, DWORD share) {
  // OPEN_EXISTING is required for devices. The returned wrapper owns the handle and may hold an
  // invalid one, so callers test IsValid before use.
  return ScopedKernelHandle(
      ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

// The literal yields the Win32 device prefix, so index 0 gives \\.\PhysicalDrive0.
std::wstring PhysicalDrive(int index) { return base::StrPrintf(L"\\\\.\\PhysicalDrive%d", index); }

// Runs one synchronous request; the handles come from OpenDevice, which does not ask for
// overlapped I/O.
bool Ioctl(HANDLE device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) {
  // DeviceIoControl needs a place for the byte count when no OVERLAPPED is given, so a local takes
  // it and the caller's pointer may be null.
  DWORD bytes = 0;
  const BOOL ok = ::DeviceIoControl(device, code, in, in_size, out, out_size, &bytes, nullptr);
  if (returned) *returned = bytes;
  return ok != FALSE;
}

// ATA IDENTIFY (or IDENTIFY PACKET) through the SMART receive-data request.
bool SmartIdentify(HANDLE drive, int drive_number, bool atapi, std::vector<uint8_t>* identify) {
  SENDCMDINPARAMS in = {};
  in.cBufferSize = IDENTIFY_BUFFER_SIZE;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  // Bit 4 selects the second device on an ATA channel: even drive numbers give 0xA0, odd ones
  // 0xB0.
  in.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive_number & 1) << 4));
  in.irDriveRegs.bCommandReg = atapi ? ATAPI_ID_CMD : ID_CMD;
  in.bDriveNumber = static_cast<BYTE>(drive_number);
  std::vector<uint8_t> out(offsetof(SENDCMDOUTPARAMS, bBuffer) + IDENTIFY_BUFFER_SIZE);
  DWORD returned = 0;
  // The input size stops before bBuffer, as the command sends no data. A reply shorter than header
  // plus 512 bytes counts as failure, so callers get either a whole IDENTIFY sector or an
  // untouched vector.
  if (!Ioctl(drive, SMART_RCV_DRIVE_DATA, &in, offsetof(SENDCMDINPARAMS, bBuffer), out.data(),
             static_cast<DWORD>(out.size()), &returned) ||
      returned < out.size()) {
    return false;
  }
  identify->assign(out.begin() + offsetof(SENDCMDOUTPARAMS, bBuffer), out.end());
  return true;
}

// SMART version query, then IDENTIFY of the kind the drive map asks for.
bool SmartVersionAndIdentify(int index, std::vector<uint8_t>* identify) {
  ScopedKernelHandle drive =
      OpenDevice(PhysicalDrive(index), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!drive.IsValid()) return false;
  GETVERSIONINPARAMS version = {};
  if (!Ioctl(drive.Get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), nullptr)) return false;
  // The upper four bits of the map mark ATAPI devices, one for each of four positions. With map
  // 0x21, index 1 gives 0x21 >> 1 = 0x10, so ATAPI; index 0 leaves bit 4 clear, so ATA. Index 5
  // wraps to position 1.
  const bool atapi = ((version.bIDEDeviceMap >> (index & 3)) & 0x10) != 0;
  return SmartIdentify(drive.Get(), index, atapi, identify);
}

bool ScsiMiniportIdentify(int port, int target, std::vector<uint8_t>* identify) {
  ScopedKernelHandle device = OpenDevice(base::StrPrintf(L"\\\\.\\Scsi%d:", port), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!device.IsValid()) return false;
  // One buffer serves both directions: the SRB header comes first, then the command parameters,
  // which the reply overwrites. The sector therefore starts at 28 + 16 = 44 and the buffer is 556
  // bytes long.
  const size_t out_offset = sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDOUTPARAMS, bBuffer);
  std::vector<uint8_t> buffer(out_offset + IDENTIFY_BUFFER_SIZE);
  auto* srb = reinterpret_cast<SRB_IO_CONTROL*>(buffer.data());
  srb->HeaderLength = sizeof(SRB_IO_CONTROL);
  // The signature field is exactly eight bytes and has no terminator, hence memcpy.
  std::memcpy(srb->Signature, "SCSIDISK", 8);
  srb->Timeout = 10000;
  // Length counts what follows the SRB header, 528 bytes, and not the whole buffer.
  srb->Length = static_cast<ULONG>(offsetof(SENDCMDOUTPARAMS, bBuffer) + IDENTIFY_BUFFER_SIZE);
  srb->ControlCode = kIoctlScsiMiniportIdentify;
  auto* in = reinterpret_cast<SENDCMDINPARAMS*>(buffer.data() + sizeof(SRB_IO_CONTROL));
  in->irDriveRegs.bCommandReg = ID_CMD;
  in->bDriveNumber = static_cast<BYTE>(target);
  DWORD returned = 0;
  // The input is the SRB header plus the parameters without bBuffer, 28 + 32 = 60 bytes; the
  // output may fill the whole buffer, and only a full reply is accepted.
  if (!Ioctl(device.Get(), IOCTL_SCSI_MINIPORT, buffer.data(),
             static_cast<DWORD>(sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDINPARAMS, bBuffer)), buffer.data(),
             static_cast<DWORD>(buffer.size()), &returned) ||
      returned < buffer.size()) {
    return false;
  }
  identify->assign(buffer.begin() + out_offset, buffer.end());
  return true;
}

struct DriveDescriptor {
  bool removable = false;
  STORAGE_BUS_TYPE bus = BusTypeUnknown;
  std::string serial, vendor, product;
};

std::string DescriptorText(const std::vector<uint8_t>& buffer, DWORD returned, DWORD offset) {
  // Offset 0 means the device did not report the field. The length is bounded by the bytes
  // returned: with 100 returned and offset 90, at most 10 characters are taken even if no
  // terminator follows.
  if (offset == 0 || offset >= returned) return std::string();
  const char* text = reinterpret_cast<const char*>(buffer.data() + offset);
  return std::string(text, strnlen(text, returned - offset));
}

bool QueryDescriptor(int index, DriveDescriptor* descriptor) {
  // Access 0 is enough for a property query and needs no read or write right to the drive, unlike
  // the SMART and miniport paths.
  ScopedKernelHandle drive = OpenDevice(PhysicalDrive(index), 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!drive.IsValid()) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<uint8_t> buffer(4096);
  DWORD returned = 0;
  // The reply must cover at least the fixed part of the descriptor, since the fields read below
  // lie in it; the strings follow at the offsets it holds.
  if (!Ioctl(drive.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
             static_cast<DWORD>(buffer.size()), &returned) ||
      returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties)) {
    return false;
  }
  const auto* raw = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
  descriptor->removable = raw->RemovableMedia != FALSE;
  descriptor->bus = raw->BusType;
  // Windows 7 and earlier often give the serial as hex digits of the swapped text.
  const bool legacy = COSVersionCheck::GetInstance()->VersionNumber() <= 61;
  descriptor->serial = DecodeDescriptorSerial(DescriptorText(buffer, returned, raw->SerialNumberOffset), legacy);
  descriptor->vendor = TrimSpaces(DescriptorText(buffer, returned, raw->VendorIdOffset));
  descriptor->product = TrimSpaces(DescriptorText(buffer, returned, raw->ProductIdOffset));
  return true;
}

std::string TrimTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// IDENTIFY words 10..19 hold the serial number, 27..46 the model number.
std::string IdentifySerial(const std::vector<uint8_t>& identify) {
  // Words 10 to 19 are 20 characters. Only the padding at the end is removed; leading spaces stay
  // part of the serial.
  return TrimTrailingSpaces(IdentifyString(identify.data(), identify.size(), 10, 19));
}

// ---- network ---------------------------------------------------------------

std::string PermanentAddress(const std::wstring& service_name) {
  // The service name of a network card doubles as its device name. The driver takes the OID as
  // input and must answer with exactly six bytes; anything else gives an empty address.
  ScopedKernelHandle device = OpenDevice(L"\\\\.\\" + service_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!device.IsValid()) return std::string();
  DWORD oid = kOid8023PermanentAddress;
  uint8_t address[6] = {};
  DWORD returned = 0;
  if (!Ioctl(device.Get(), kIoctlNdisQueryGlobalStats, &oid, sizeof(oid), address, sizeof(address), &returned) ||
      returned != sizeof(address)) {
    return std::string();
  }
  return FormatMacAddress(address);
}

bool ReadRegString(HKEY key, const wchar_t* name, std::wstring* value) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  // One character is held back so that the zeroed buffer ends the text even if the stored value
  // has no terminator. A value over 1022 bytes makes the query fail, and the function returns
  // false with *value unchanged.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  *value = buffer;
  return true;
}

// The network card list lives in the native registry view.
std::vector<std::wstring> NetworkCardServices(DWORD max_cards) {
  std::vector<std::wstring> services;
  ScopedRegKey cards;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkCardsKey, 0, KEY_READ | KEY_WOW64_64KEY, cards.Receive()) !=
      ERROR_SUCCESS) {
    return services;
  }
  for (DWORD i = 0; i < max_cards; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    // Any enumeration error ends the loop, including the normal end of the list, so MAXDWORD as
    // the limit means all cards.
    if (::RegEnumKeyExW(cards.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ScopedRegKey card;
    std::wstring service;
    // A card without a readable, non-empty ServiceName is skipped; the others keep their registry
    // order.
    if (::RegOpenKeyExW(cards.Get(), name, 0, KEY_READ, card.Receive()) == ERROR_SUCCESS &&
        ReadRegString(card.Get(), L"ServiceName", &service) && !service.empty()) {
      services.push_back(service);
    }
  }
  return services;
}

struct NetClassEntry {
  std::wstring instance_id;
  bool pci = false;
  bool wireless = false;
};

// Entries of the network-adapter device class; false when the class key
// cannot be read.
bool ReadNetClass(std::vector<NetClassEntry>* entries) {
  ScopedRegKey net_class;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetClassKey, 0, KEY_READ | KEY_WOW64_64KEY, net_class.Receive()) !=
      ERROR_SUCCESS) {
    return false;
  }
  // At most 256 subkeys are looked at.
  for (DWORD i = 0; i < 256; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumKeyExW(net_class.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    ScopedRegKey entry_key;
    if (::RegOpenKeyExW(net_class.Get(), name, 0, KEY_READ, entry_key.Receive()) != ERROR_SUCCESS) continue;
    NetClassEntry entry;
    // The instance id is what FindEntry matches on, so a subkey without it is dropped. The values
    // read below are optional: a missing one stays empty and is passed to the rules that way.
    if (!ReadRegString(entry_key.Get(), L"NetCfgInstanceId", &entry.instance_id)) continue;
    std::wstring bus_type, driver_desc, lower_range;
    ReadRegString(entry_key.Get(), L"BusType", &bus_type);
    ReadRegString(entry_key.Get(), L"DriverDesc", &driver_desc);
    ScopedRegKey interfaces;
    if (::RegOpenKeyExW(entry_key.Get(), L"Ndi\\Interfaces", 0, KEY_READ, interfaces.Receive()) == ERROR_SUCCESS) {
      ReadRegString(interfaces.Get(), L"LowerRange", &lower_range);
    }
    entry.pci = IsPciBusType(bus_type);
    entry.wireless = IsWirelessClassEntry(driver_desc, lower_range);
    entries->push_back(entry);
  }
  return true;
}

// The result points into the caller's vector and is valid only while that vector is unchanged;
// null means no entry has this id.
const NetClassEntry* FindEntry(const std::vector<NetClassEntry>& entries, const std::wstring& id) {
  for (const NetClassEntry& entry : entries) {
    // Ordinal comparison that ignores case, so the result does not depend on the user's locale.
    if (::CompareStringOrdinal(entry.instance_id.c_str(), -1, id.c_str(), -1, TRUE) == CSTR_EQUAL) return &entry;
  }
  return nullptr;
}

std::string NetbiosAddress() {
  LANA_ENUM lanas = {};
  NCB ncb = {};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof(lanas);
  if (::Netbios(&ncb) != NRC_GOODRET || lanas.length == 0) return std::string();

  // An adapter number has to be reset before other NetBIOS commands can use it, so this must come
  // before the status request. Only the first enumerated adapter is asked.
  ncb = {};
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = lanas.lana[0];
  if (::Netbios(&ncb) != NRC_GOODRET) return std::string();

  // The status reply is followed by the adapter's name table, so the buffer leaves room for 30
  // names after it.
  struct {
    ADAPTER_STATUS status;
    NAME_BUFFER names[30];
  } adapter = {};
  ncb = {};
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = lanas.lana[0];
  // NetBIOS names are padded with spaces to 16 characters; "*" as the name asks for the status of
  // the local adapter.
  std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
  ncb.ncb_callname[0] = '*';
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&adapter);
  ncb.ncb_length = sizeof(adapter);
  if (::Netbios(&ncb) != NRC_GOODRET) return std::string();
  return FormatMacAddress(adapter.status.adapter_address);
}

std::vector<uint8_t> AdaptersInfoBuffer() {
  ULONG size = 0;
  std::vector<uint8_t> buffer;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The first try has room for one adapter. On overflow the call stores the needed size, which
    // the next try uses; the list can grow in between, hence up to three tries.
    buffer.resize(size ? size : sizeof(IP_ADAPTER_INFO));
    size = static_cast<ULONG>(buffer.size());
    const DWORD result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    // The records are linked by pointers into this heap block. Returning the local vector keeps
    // the block, while a copy of the bytes would still point into the old one.
    if (result == ERROR_SUCCESS) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

}  // namespace

std::string CpuTextForMid() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const std::string vendor = CpuVendor();
  if (vendor.empty() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::string();
  char text[64];
  // EDX of leaf 1 holds feature flags, written as eight digits with leading zeros: 0x0FEBFBFF
  // becomes "0febfbff" after the vendor and a colon.
  std::snprintf(text, sizeof(text), "%s:%08x", vendor.c_str(), edx);
  return text;
}

std::string CpuTextForMid2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const std::string vendor = CpuVendor();
  if (vendor.empty() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::string();
  char text[128];
  // EAX of leaf 1 is the processor signature, written without leading zeros: 0x000906EA becomes
  // "906ea". A missing brand leaves the text ending in a comma. The longest text, 12 + 1 + 8 + 1 +
  // 48 = 70 characters, fits the buffer.
  std::snprintf(text, sizeof(text), "%s,%x,%s", vendor.c_str(), eax, CpuBrand().c_str());
  return text;
}

std::string DiskSerialForMid() {
  // For each index the sources run from SMART through the SCSI miniport and the storage descriptor
  // to a SMART IDENTIFY without the version query. The first non-empty serial wins, so a lower
  // index beats a better source at a higher one. Removable drives and bus types are not filtered
  // here.
  for (int index = 0; index < kMaxDrives; ++index) {
    std::vector<uint8_t> identify;
    std::string serial;
    if (SmartVersionAndIdentify(index, &identify)) serial = IdentifySerial(identify);
    for (int target = 0; serial.empty() && target < 2; ++target) {
      if (ScsiMiniportIdentify(index, target, &identify)) serial = IdentifySerial(identify);
    }
    DriveDescriptor descriptor;
    if (serial.empty() && QueryDescriptor(index, &descriptor)) serial = TrimTrailingSpaces(descriptor.serial);
    if (serial.empty()) {
      ScopedKernelHandle drive = OpenDevice(PhysicalDrive(index), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      if (drive.IsValid() && SmartIdentify(drive.Get(), index, false, &identify)) serial = IdentifySerial(identify);
    }
    if (!serial.empty()) return serial;
  }
  return std::string();
}

std::string AdapterAddressForMid() {
  std::string smallest;
  for (const std::wstring& service : NetworkCardServices(MAXDWORD)) {
    const std::string address = PermanentAddress(service);
    // Taking the smallest address by text comparison makes the result independent of the order of
    // the cards in the registry.
    if (!address.empty() && (smallest.empty() || address < smallest)) smallest = address;
  }
  return smallest.empty() ? NetbiosAddress() : smallest;
}

std::string DiskTextForMid2() {
  for (int index = 0; index < kMaxDrives; ++index) {
    DriveDescriptor descriptor;
    // Unlike DiskSerialForMid, this needs the descriptor first: a drive that does not answer the
    // query is passed over without trying SMART.
    if (!QueryDescriptor(index, &descriptor) || descriptor.removable) continue;
    switch (descriptor.bus) {
      case BusTypeScsi:
      case BusType1394:
      case BusTypeUsb:
      case BusTypeSas:
      case BusTypeVirtual:
      case BusTypeFileBackedVirtual:
        // Continues the loop over the drives, not the switch, so drives on these buses never
        // supply the text.
        continue;
      default:
        break;
    }
    std::vector<uint8_t> identify;
    if (SmartVersionAndIdentify(index, &identify)) {
      const std::string text = IdentifyString(identify.data(), identify.size(), 10, 19) +
                               IdentifyString(identify.data(), identify.size(), 27, 46);
      // Trimming serves only to detect a blank answer; serial and model are returned with whatever
      // padding they have.
      if (!TrimSpaces(text).empty()) return text;
    }
    const std::string text =
        DescriptorDiskText(descriptor.serial, descriptor.vendor, descriptor.product);
    if (!text.empty()) return text;
  }
  return std::string();
}

std::string AdapterAddressForMid2() {
  std::vector<NetClassEntry> entries;
  const bool class_readable = ReadNetClass(&entries);
  std::vector<AdapterCandidate> candidates;
  for (const std::wstring& service : NetworkCardServices(100)) {
    const NetClassEntry* entry = FindEntry(entries, service);
    // With a readable class key only cards listed there as PCI count. If the key cannot be read,
    // every card is kept and treated as not wireless.
    if (class_readable && (!entry || !entry->pci)) continue;
    AdapterCandidate candidate;
    // A failed query leaves the address empty and the candidate is still added, so
    // PickAdapterAddress has to cope with empty addresses.
    candidate.address = PermanentAddress(service);
    candidate.wireless = entry && entry->wireless;
    candidates.push_back(candidate);
  }
  std::string address = PickAdapterAddress(candidates);
  if (!address.empty()) return address;

  // The IP Helper list is used only when the driver queries gave no address; the earlier
  // candidates are dropped first.
  candidates.clear();
  const std::vector<uint8_t> buffer = AdaptersInfoBuffer();
  if (buffer.empty()) return std::string();
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next) {
    const NetClassEntry* entry = FindEntry(entries, base::AnsiToWide(adapter->AdapterName));
    // A class entry is mandatory here. When the class key was unreadable, entries is empty, every
    // adapter is skipped and the choice is made from an empty list. The length test comes before
    // formatting because FormatMacAddress is given six-byte addresses.
    if (!entry || !entry->pci || adapter->AddressLength != 6) continue;
    const IpHelperAdapterKind kind = ClassifyIpHelperAdapter(adapter->Type, adapter->Description);
    if (kind == IpHelperAdapterKind::kIgnored) continue;
    candidates.push_back({FormatMacAddress(adapter->Address), kind == IpHelperAdapterKind::kWireless});
  }
  return PickAdapterAddress(candidates);
}

}  // namespace telemetry
