#!/usr/bin/env bash
# What a player sees of the engine view, measured from the X screen: for the
# login view's size (848x480) and maximised play (1920x1080), on a flat page
# and a textured one, the page's own frame rate beside the rate that reaches
# the screen, key -> screen and click -> screen, and CPU per shown frame.
# Each case runs once in an engine view under Wine (bench/frame_bench.cpp)
# and once in a plain Chromium app window on the same page, size and
# display, which is the baseline. The sampler is bench/frame_sampler.cpp.
# Runs on its own Xvfb (1920x1080x24) and the build tree's Wine prefix, and
# stops everything it started.
# Usage: bash bench/frame_bench.sh [seconds of sampling per case, default 4]
#          [presses of each kind, default 20] [cases: a grep pattern over
#          "engine|anchor WIDTHxHEIGHT flat|textured", default all]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-4}
presses=${2:-20}
only=${3:-}
root=${NQ_BUILD_ROOT:-$repo/build}
build="$root/x64"
if [ -f "$build/build.ninja" ]; then
  cmake --build "$build" --target frame_bench >/dev/null
else
  bash "$repo/scripts/build.sh" >/dev/null
fi
exe="$build/bench/frame_bench.exe"
sampler="$build/bench/frame_sampler"
[ -f "$exe" ] && [ -x "$sampler" ] || { echo "frame_bench: not built ($exe, $sampler)" >&2; exit 1; }

source "$repo/scripts/wine_env.sh" "$build"
nq_ensure_prefix

work=$(mktemp -d)
results="$work/results.tsv"
nq_xvfb_pid=""
host_pid=""
anchor_pid=""
case_dir=""

# Asks the host to end (it releases its view and browser), then waits for it;
# a host that hangs is killed after a generous wait.
stop_host() {
  [ -n "$host_pid" ] || return 0
  touch "$case_dir/stop"
  local i
  for i in $(seq 1200); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
}

# The anchor browser runs in a session of its own: its whole process group
# goes.
stop_anchor() {
  [ -n "$anchor_pid" ] || return 0
  kill -- -"$anchor_pid" 2>/dev/null || true
  wait "$anchor_pid" 2>/dev/null || true
  anchor_pid=""
}

cleanup() {
  stop_anchor
  stop_host
  "$nq_wineserver" -k 2>/dev/null || true
  [ -n "$nq_xvfb_pid" ] && kill "$nq_xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for |file| while the host lives; false after |seconds| or when the
# host ended.
wait_file() {  # file seconds
  local i
  for i in $(seq $(($2 * 20))); do
    [ -e "$1" ] && return 0
    kill -0 "$host_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

start_host() {  # width height page [--serve-only]
  # Output goes through a file: Wine's services would hold a pipe open.
  (cd "$(dirname "$exe")" && exec "$nq_wine" "$exe" "Z:${case_dir//\//\\}" "$@" >"$case_dir/host.log" 2>&1 </dev/null) &
  host_pid=$!
}

run_case() {  # engine|anchor width height page
  local who=$1 width=$2 height=$3 page=$4 label wine=0
  [ -z "$only" ] || echo "$who ${width}x$height $page" | grep -qE -- "$only" || return 0
  case_dir="$work/$who-${width}x$height-$page"
  mkdir -p "$case_dir"
  if [ "$who" = engine ]; then
    label="engine view"
    wine=1
    start_host "$width" "$height" "$page"
    if ! wait_file "$case_dir/ready" 180; then
      echo "frame_bench: the engine view did not load the $page page:" >&2
      cat "$case_dir/host.log" >&2
      stop_host
      return 0
    fi
  else
    label="chromium --app"
    start_host "$width" "$height" "$page" --serve-only
    wait_file "$case_dir/url" 60 || { echo "frame_bench: the page server did not start" >&2; stop_host; return 0; }
    local root_flags=()
    [ "$(id -u)" = 0 ] && root_flags=(--no-sandbox --test-type)
    setsid chromium "${root_flags[@]}" --user-data-dir="$case_dir/profile" --no-first-run \
      --no-default-browser-check --disable-background-networking --disable-component-update --disable-sync \
      --window-position=0,0 --window-size="$width,$height" --app="$(cat "$case_dir/url")" \
      >"$case_dir/chromium.log" 2>&1 </dev/null &
    anchor_pid=$!
  fi
  "$sampler" measure "$results" "$label" "$width" "$height" "$page" "$nq_xvfb_pid" "$seconds" "$presses" "$wine" ||
    echo "frame_bench: no figures for $label, $page page, ${width}x$height" >&2
  stop_anchor
  stop_host
}

nq_start_display_and_server 1920x1080x24
echo "display $DISPLAY; $(chromium --version 2>/dev/null | head -n1)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) (figures on a loaded machine are indicative)"
for size in "848 480" "1920 1080"; do
  for page in flat textured; do
    run_case engine $size $page
    run_case anchor $size $page
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
"$sampler" report "$results"
