#!/usr/bin/env bash
# Sets up the machine, builds both architectures and runs every test: the
# x86_64 build's test executables under wine64 with one persistent wineserver
# and a private Xvfb display, plus the checks of the i686 product.
# The tests run on a loopback of their own (scripts/private_net.sh), so runs
# side by side, or beside the main job, never meet on the demo game's ports.
# Arguments go to ctest (for example -R ui_test).
set -euo pipefail
trap 'echo "test.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${NQ_NET:-}" ]; then
  bash "$repo/scripts/setup.sh"
  bash "$repo/scripts/build.sh"
  exec bash "$repo/scripts/private_net.sh" bash "$0" "$@"
fi

build="${NQ_BUILD_ROOT:-$repo/build}/x64"
source "$repo/scripts/wine_env.sh" "$build"
nq_ensure_prefix

nq_xvfb_pid=""
cleanup() {
  "$nq_wineserver" -k 2>/dev/null || true
  [ -n "$nq_xvfb_pid" ] && kill "$nq_xvfb_pid" 2>/dev/null || true
  rm -f "$build/wine/display"
}
trap cleanup EXIT

nq_start_xvfb
# For programs run by hand in this tree while the run lasts.
echo "$DISPLAY" > "$build/wine/display"
# One persistent server for the run; a server left from an earlier run of
# this tree is replaced (starting a second one would fail).
"$nq_wineserver" -k >/dev/null 2>&1 || true
"$nq_wineserver" -w >/dev/null 2>&1 || true
"$nq_wineserver" -p >/dev/null 2>&1 </dev/null || true
# Start Wine's services now, detached from any pipe a test runner reads.
"$nq_wine" wineboot >/dev/null 2>&1 </dev/null || true
nq_keep_desktop "$build/tests/desktop_keeper.exe"

cd "$build"
# Tests wait on Wine and X as much as they compute: one more than the cores.
jobs=-j$(( $(nproc) + 1 ))
# Without network namespaces the end-to-end scripts' demo servers all meet on
# the game's ports of the one loopback: one test at a time then.
[ "$NQ_NET" = host ] && jobs=-j1
ctest --output-on-failure $jobs "$@"
