#!/usr/bin/env bash
# Builds the skin parser natively with libFuzzer, AddressSanitizer and UBSan,
# and fuzzes it from the game skins and the malformed documents.
# Usage: run_fuzz.sh <work dir> [libFuzzer options, e.g. -max_total_time=60]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
source "$repo/tests/support/fuzz_build.sh"
work=$1
shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-runs=20000)
mkdir -p "$work"
fuzz_clang "$work/skin_markup_fuzz" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" "$repo/tests/skinui/fuzz/skin_markup_fuzz.cpp" "$repo/skinui/skin_markup.cpp" \
  "$repo/skinui/ui_values.cpp" "$repo/skinui/ui_layout.cpp"

corpus="$work/skin_markup_corpus"
mkdir -p "$corpus"
for game in "$repo"/games/*/; do
  for skin in "$game"skin/*.xml; do
    cp "$skin" "$corpus/$(basename "$game")_$(basename "$skin")"
  done
done
cp "$repo"/tests/skinui/data/malformed/*.xml "$repo"/tests/skinui/data/entities.xml "$corpus"/
"$work/skin_markup_fuzz" "${options[@]}" -max_len=65536 "$corpus" 2>&1 | tail -n 3
