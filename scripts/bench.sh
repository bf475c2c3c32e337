#!/usr/bin/env bash
# Runs one benchmark of the x86_64 build under wine64, in the build tree's
# private prefix and on a private Xvfb display, after building it.
# Usage: bash scripts/bench.sh <bench name> [its arguments...]
#   e.g. bash scripts/bench.sh webview_bench 20
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: bench.sh <bench name> [arguments...]}
shift
# A bench that drives several programs (bench/frame_bench.sh) has its own script.
if [ -f "$repo/bench/$name.sh" ]; then
  exec bash "$repo/bench/$name.sh" "$@"
fi
root=${NQ_BUILD_ROOT:-$repo/build}
build="$root/x64"
if [ -f "$build/build.ninja" ]; then
  cmake --build "$build" --target "$name" >/dev/null
else
  bash "$repo/scripts/build.sh" >/dev/null
fi
exe="$build/bench/$name.exe"
[ -f "$exe" ] || { echo "bench.sh: no $exe" >&2; exit 1; }

source "$repo/scripts/wine_env.sh" "$build"
nq_ensure_prefix

out=$(mktemp)
nq_xvfb_pid=""
cleanup() {
  "$nq_wineserver" -k 2>/dev/null || true
  [ -n "$nq_xvfb_pid" ] && kill "$nq_xvfb_pid" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT
nq_start_display_and_server

# Output goes through a file: Wine's services would hold a pipe open.
rc=0
(cd "$(dirname "$exe")" && "$nq_wine" "$exe" "$@" >"$out" 2>&1 </dev/null) || rc=$?
cat "$out"
exit $rc
