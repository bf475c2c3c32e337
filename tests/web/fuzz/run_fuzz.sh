#!/usr/bin/env bash
# Builds the page origin rules natively with libFuzzer, AddressSanitizer and
# UBSan, and fuzzes them from a few addresses.
# Usage: run_fuzz.sh <work dir> [libFuzzer options, e.g. -max_total_time=60]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
source "$repo/tests/support/fuzz_build.sh"
work=$1
shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-runs=20000)
mkdir -p "$work"
fuzz_clang "$work/page_origin_fuzz" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" "$repo/tests/web/fuzz/page_origin_fuzz.cpp" "$repo/web/page_origin.cpp"

corpus="$work/page_origin_corpus"
mkdir -p "$corpus"
n=0
for url in "http://a.b.c.d/x?y=1" "https://user@game.example.com:8443/p#f" "http://[::1]:80/" \
           "http://evil.test\\@game.example.com/" "http://10.0.0.1/" "file:///C:/x"; do
  printf '%s' "$url" | iconv -f UTF-8 -t UTF-16LE > "$corpus/seed$n"
  n=$((n + 1))
done
"$work/page_origin_fuzz" "${options[@]}" -max_len=4096 "$corpus" 2>&1 | tail -n 3
