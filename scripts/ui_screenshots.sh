#!/usr/bin/env bash
# Screenshots of the client's skinned windows, taken from the X display of a
# private Xvfb: the message box (two buttons, one button, exchanged looks)
# and the layered main window on its login and play pages, then the client
# windows over a real page on both pages. Needs the x64
# test build. Usage: ui_screenshots.sh [output folder] (default build/screenshots).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${NQ_BUILD_ROOT:-$repo/build}/x64"
out=$(mkdir -p "${1:-$repo/build/screenshots}" && cd "${1:-$repo/build/screenshots}" && pwd)
source "$repo/scripts/wine_env.sh" "$build"
nq_ensure_prefix

work=$(mktemp -d)
nq_xvfb_pid=""
cleanup() {
  "$nq_wineserver" -k 2>/dev/null || true
  [ -n "$nq_xvfb_pid" ] && kill "$nq_xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
nq_start_display_and_server

winpath() { echo "Z:${1//\//\\}"; }

# shot <name> <margin> <exe> <child> <args...>: runs the child, waits for its
# window, grabs the screen around it and lets the child close it.
shot() {
  local name=$1 margin=$2 exe=$3 child=$4
  shift 4
  local ready="$work/$name.ready" done="$work/$name.done"
  (cd "$(dirname "$exe")" && "$nq_wine" "$exe" "--child=$child" "$@" \
     "$(winpath "$ready")" "$(winpath "$done")" >/dev/null 2>&1 </dev/null) &
  local pid=$! i
  for i in $(seq 1 300); do [ -s "$ready" ] && break; sleep 0.1; done
  [ -s "$ready" ] || { echo "ui_screenshots: no window for $name" >&2; kill "$pid" 2>/dev/null; return 1; }
  sleep 0.5  # the first present of a layered window follows its first paint
  read -r x y w h < "$ready" || true
  import -display "$DISPLAY" -window root -crop "$((w + 2 * margin))x$((h + 2 * margin))+$((x - margin))+$((y - margin))" +repage "$out/$name.png"
  touch "$done"
  wait "$pid" || true
  echo "$out/$name.png"
}

ui="$build/tests/ui/ui_test.exe"
skin="$build/tests/skinui/skinui_test.exe"
shot messagebox_two_buttons 10 "$ui" show_message_box 2 1
shot messagebox_single_button 10 "$ui" show_message_box 3 1
shot messagebox_swapped_looks 10 "$ui" show_message_box 2 0
shot main_login 0 "$skin" show_main login
shot main_play 0 "$skin" show_main play
# The client's main window and web window over a real page (engine stand-in).
shot client_login 0 "$ui" show_client login
shot client_play 0 "$ui" show_client play
# The exit question over the maximised play page.
shot client_play_question 10 "$ui" show_client question
