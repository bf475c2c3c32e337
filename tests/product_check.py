#!/usr/bin/env python3
"""Checks the i686 product: a PE32 GUI executable for Intel 80386 that carries
the string, icon, configuration and version resources, and that imports at
load time nothing but Windows' KnownDLLs (any other library is looked for
beside the executable first, so one planted in the download folder would run
inside the installer: those are delay-loaded)."""
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "install"))
import install_probe  # noqa: E402

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION = 3, 6, 14, 16


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def pe_header(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    machine, = struct.unpack_from("<H", data, pe + 4)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    subsystem, = struct.unpack_from("<H", data, opt + 68)
    return machine, magic, subsystem


# The only load-time imports: KnownDLLs of every Windows the client supports
# whose own imports are KnownDLLs too (Wine's user32, for one, imports
# version.dll, so even user32 is delay-loaded).
LOAD_TIME_ALLOWED = {"kernel32.dll", "ntdll.dll", "msvcrt.dll", "advapi32.dll", "psapi.dll", "ws2_32.dll"}
# Libraries the client uses that are no KnownDLL, and user32: they must be
# delay-loaded.
DELAY_LOADED = {"version.dll", "urlmon.dll", "wininet.dll", "wintrust.dll", "crypt32.dll",
                "iphlpapi.dll", "netapi32.dll", "user32.dll"}


def pe_imports(data):
    """(load-time DLL names, delay-loaded DLL names), lower case."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, = struct.unpack_from("<H", data, pe + 6)
    opt_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    directories = opt + 96  # PE32
    table = opt + opt_size

    def offset(rva):
        for i in range(sections):
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return rva - vaddr + raddr
        fail("address %x lies in no section" % rva)

    def name_at(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii").lower()

    def names(directory, entry_size, name_field):
        rva, size = struct.unpack_from("<II", data, directories + 8 * directory)
        found = []
        if not rva:
            return found
        at = offset(rva)
        while True:
            entry = data[at:at + entry_size]
            if entry == b"\0" * entry_size:
                return found
            found.append(name_at(struct.unpack_from("<I", entry, name_field)[0]))
            at += entry_size

    return names(1, 20, 12), names(13, 32, 4)


def check_imports(data):
    load_time, delayed = pe_imports(data)
    # mingw's delay-load descriptors are not listed in the delay import
    # directory; the library names they load are in the image all the same.
    delayed += [n for n in DELAY_LOADED if b"\0" + n.encode("ascii") + b"\0" in data]
    planted = sorted(set(load_time) - LOAD_TIME_ALLOWED)
    if planted:
        fail("imported at load time (a planted copy would load): %s" % planted)
    missing = sorted(DELAY_LOADED - set(delayed))
    if missing:
        fail("not delay-loaded: %s" % missing)
    print("imports ok: load time %s; delay-loaded %s" % (sorted(load_time), sorted(delayed)))


def main(path):
    desc = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
    print("file:", desc.strip())
    if not desc.startswith("PE32 executable (GUI) Intel 80386"):
        fail("not a PE32 GUI executable for i386")
    data = open(path, "rb").read()
    machine, magic, subsystem = pe_header(data)
    res = install_probe.pe_resources(path)
    if machine != 0x14C or magic != 0x10B or subsystem != 2:
        fail("header says machine %x magic %x subsystem %d" % (machine, magic, subsystem))

    # Strings 121..126 live in block 8 (ids 112..127).
    block = next(v for k, v in res.items() if k[0] == RT_STRING and k[1] == 8)
    strings, p = [], 0
    for _ in range(16):
        n, = struct.unpack_from("<H", block, p)
        strings.append(block[p + 2:p + 2 + 2 * n].decode("utf-16-le"))
        p += 2 + 2 * n
    want = {121: "Ferrant", 123: "Velmora", 125: "Brevplay", 126: "kzr"}
    for rid, text in want.items():
        if strings[rid - 112] != text:
            fail("string %d is %r" % (rid, strings[rid - 112]))

    config = next((v for k, v in res.items() if k[0] == "FILERES" and k[1] == 202), None)
    if config is None:
        fail("no FILERES 202")
    doc = json.loads(config.decode("utf-8"))
    if "sign" not in doc or not all(isinstance(v, str) for v in doc.values()):
        fail("packaged configuration must hold only strings and a sign member")

    group = next((v for k, v in res.items() if k[0] == RT_GROUP_ICON and k[1] == 401), None)
    if group is None:
        fail("no icon group 401")
    count, = struct.unpack_from("<H", group, 4)
    sizes = sorted((group[6 + 14 * i] or 256) for i in range(count))
    if sizes != [16, 24, 32, 48, 96, 128, 256]:
        fail("icon sizes %s" % sizes)

    version = next((v for k, v in res.items() if k[0] == RT_VERSION), None)
    if version is None:
        fail("no version resource")
    sig = version.find(struct.pack("<I", 0xFEEF04BD))
    ms, ls = struct.unpack_from("<II", version, sig + 8)
    fv = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    if fv != "1.0.0.1":
        fail("file version %s" % fv)
    if "游戏客户端".encode("utf-16-le") not in version:
        fail("Chinese text of the version block did not survive")
    check_imports(data)
    print("product ok: strings, FILERES 202, icon 401 %s, version %s" % (sizes, fv))


if __name__ == "__main__":
    main(sys.argv[1])
