#!/usr/bin/env bash
# ctest's runner: one Windows test executable under wine64 in the build tree's
# private prefix. Usage: wine_run.sh <build dir> <exe> [args...]
set -u
source "$(dirname "$0")/../scripts/wine_env.sh" "$1"
shift
nq_ensure_prefix
exe=$1
shift
# Output goes through a file: Wine's service processes inherit the standard
# handles of the process that starts them, and would hold a pipe open forever.
# It is followed as it grows, so a test that ctest stops at its time-out
# still shows how far it got.
out=$(mktemp)
cd "$(dirname "$exe")" || exit 1
"$nq_wine" "$exe" "$@" >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.2 -f --pid=$pid "$out"
wait $pid
rc=$?
rm -f "$out"
if [ $rc -ne 0 ]; then
  # Tells a lost display apart from a failure of the test's own (Wine's
  # "winediag" lines above say why a window could not be made).
  if python3 -c 'import ctypes, sys; x = ctypes.CDLL("libX11.so.6"); x.XOpenDisplay.restype = ctypes.c_void_p; sys.exit(0 if x.XOpenDisplay(None) else 1)' 2>/dev/null; then
    echo "wine_run: after the failure the display ${DISPLAY:-(none)} answers" >&2
  else
    echo "wine_run: after the failure the display ${DISPLAY:-(none)} does not answer" >&2
  fi
fi
exit $rc
