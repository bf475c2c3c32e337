#!/usr/bin/env python3
"""Copies a Wine prefix, with its HOME, for a test or a run of its own.

Usage: copy_prefix.py SRC_PREFIX SRC_HOME DST_PREFIX DST_HOME

A prefix is some 700 MB, nearly all of it Wine's own program images, which
nothing ever writes once the prefix is made; those are hard links to the
source's, so a copy costs a few megabytes and a fraction of a second. Every
other file (the registry, the .ini files, what the user folders hold) is a
real copy: a file written in place through one of its links, as an .ini file
may be, would change the source's too.

The user folders link to HOME by absolute path; those links are pointed at
DST_HOME. DST_PREFIX is replaced whole, and appears only once complete.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True

# Program images: Wine writes them when it makes or updates a prefix, and
# nothing opens them for writing afterwards.
IMAGE_SUFFIXES = frozenset(
    ".acm .ax .com .cpl .dll .drv .ds .exe .msstyles .nls .ocx .sys .tlb".split())


def link_or_copy(src, dst):
    if os.path.splitext(src)[1].lower() in IMAGE_SUFFIXES:
        try:
            os.link(src, dst)
            return dst
        except OSError:
            pass  # another file system, or no hard links there
    return shutil.copy2(src, dst)


def repoint_home_links(prefix, src_home, dst_home):
    users = os.path.join(prefix, "drive_c", "users")
    for root, dirs, files in os.walk(users):
        for name in dirs + files:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                continue
            target = os.readlink(path)
            if target == src_home or target.startswith(src_home + os.sep):
                os.remove(path)
                os.symlink(dst_home + target[len(src_home):], path)


def copy_prefix(src_prefix, src_home, dst_prefix, dst_home):
    src_home = os.path.abspath(src_home).rstrip(os.sep)
    dst_home = os.path.abspath(dst_home).rstrip(os.sep)
    part = dst_prefix.rstrip(os.sep) + ".part"
    shutil.rmtree(part, ignore_errors=True)
    shutil.copytree(src_prefix, part, symlinks=True, copy_function=link_or_copy)
    repoint_home_links(part, src_home, dst_home)
    shutil.rmtree(dst_prefix, ignore_errors=True)
    os.rename(part, dst_prefix)
    # What Wine put in HOME (menu folders), merged into what is already there.
    os.makedirs(dst_home, exist_ok=True)
    if os.path.isdir(src_home):
        shutil.copytree(src_home, dst_home, symlinks=True, dirs_exist_ok=True)


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    copy_prefix(*argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
