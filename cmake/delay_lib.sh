#!/bin/sh
# Usage: delay_lib.sh <tool prefix> <imp symbol prefix> <import lib> <dll> <out>
# The imported names of an import library as a module definition, and the
# delay-import library dlltool makes from it.
set -eu
tools=$1 imp=$2 lib=$3 dll=$4 out=$5
def="$out.def"
mkdir -p "$(dirname "$out")"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$tools-nm" -g "$lib" | sed -n "s/^.* I $imp\\(.*\\)\$/\\1/p" | sort -u
} > "$def"
rm -f "$out"
# -k: the DLL exports undecorated names (stdcall "@n" suffixes are ours).
"$tools-dlltool" -k --input-def "$def" --dllname "$dll" --output-delaylib "$out"
