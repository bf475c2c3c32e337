#!/usr/bin/env python3
"""Prints what a built executable is made of: its code (everything outside the
resource section), its resource packages ("ZIPRES", "FILERES") and its other
resources. Usage: exe_size.py <exe>..."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "install"))
import install_probe  # noqa: E402

CODE_GOAL = 1.5e6


def resource_section_size(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    nsect, optsize = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    first = pe + 24 + optsize
    return sum(struct.unpack_from("<I", data, first + 40 * i + 16)[0] for i in range(nsect)
               if data[first + 40 * i:first + 40 * i + 8].rstrip(b"\0") == b".rsrc")


def main(paths):
    for path in paths:
        data = open(path, "rb").read()
        resources = install_probe.pe_resources(path)
        packages = sum(len(v) for (t, _), v in resources.items() if t in ("ZIPRES", "FILERES"))
        rsrc = resource_section_size(data)
        code = len(data) - rsrc
        print("%s: %.2f MB = code %.2f MB (goal < %.1f MB) + packages %.2f MB + other resources %.2f MB"
              % (os.path.basename(path), len(data) / 1e6, code / 1e6, CODE_GOAL / 1e6, packages / 1e6,
                 (rsrc - packages) / 1e6))


if __name__ == "__main__":
    main(sys.argv[1:])
