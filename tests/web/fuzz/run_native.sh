#!/usr/bin/env bash
# Builds the engine's wire code natively: its unit tests with AddressSanitizer
# and UBSan, and the WebSocket frame reader, browser pipe splitter and message
# parser fuzz targets (libFuzzer), then runs them all.
# Usage: run_native.sh <work dir> [libFuzzer options, e.g. -max_total_time=60]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
work=$1
shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-runs=50000)
jsoncpp=${NQ_JSONCPP_DIR:-/var/cache/nevaquar-deps/jsoncpp}
gtest=/usr/src/googletest/googletest
mkdir -p "$work"
common=(-std=c++17 -g -O1 -fno-sanitize-recover=all -I"$repo" -I"$jsoncpp/include")
wire=("$repo/outside/webview/devtools_wire.cpp" "$jsoncpp"/src/lib_json/json_{reader,value,writer}.cpp)
sources=("$repo/outside/webview/devtools_wire.h" "$repo/outside/webview/devtools_wire.cpp" "$0")
# Rebuilds only when a source is newer than the binary.
stale() {  # binary sources...
  local binary=$1 source
  shift
  [ -x "$binary" ] || return 0
  for source in "$@" "${sources[@]}"; do [ "$source" -nt "$binary" ] && return 0; done
  return 1
}

if stale "$work/devtools_wire_test" "$repo/tests/web/devtools_wire_test.cpp"; then
  clang++ "${common[@]}" -fsanitize=address,undefined -I"$gtest/include" -I"$gtest" \
    "$repo/tests/web/devtools_wire_test.cpp" "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" "${wire[@]}" \
    -lpthread -o "$work/devtools_wire_test"
fi
"$work/devtools_wire_test" --gtest_brief=1

for target in websocket_frame devtools_message pipe_message; do
  if stale "$work/${target}_fuzz" "$repo/tests/web/fuzz/${target}_fuzz.cpp"; then
    clang++ "${common[@]}" -fsanitize=fuzzer,address,undefined "$repo/tests/web/fuzz/${target}_fuzz.cpp" \
      "${wire[@]}" -o "$work/${target}_fuzz"
  fi
  corpus="$work/${target}_corpus"
  mkdir -p "$corpus"
  cp "$repo"/tests/web/fuzz/corpus/"$target"/* "$corpus"/
  "$work/${target}_fuzz" "${options[@]}" -max_len=70000 -artifact_prefix="$work/" "$corpus" 2>&1 | tail -n 2
done
