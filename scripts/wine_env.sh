# Sourced with the build directory as $1: the private Wine environment of that
# build tree. Defines nq_wine (the wine64 loader) and nq_ensure_prefix.
nq_build_dir=$(cd "$1" && pwd)
nq_repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="$nq_build_dir/wine/prefix"
export HOME="$nq_build_dir/wine/home"
# Quiet, but for the diagnostics Wine gives when it cannot show a window
# at all (no X display, no desktop process): a test that fails on it says so.
export WINEDEBUG=-all,err+winediag
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8
# Debian's wine64 package: the 64-bit loader and server, never a wine32.
nq_wine=/usr/lib/wine/wine64
nq_wineserver=/usr/lib/wine/wineserver64
[ -x "$nq_wineserver" ] || nq_wineserver=/usr/lib/wine/wineserver
if [ -z "${DISPLAY:-}" ] && [ -f "$nq_build_dir/wine/display" ]; then
  export DISPLAY=$(cat "$nq_build_dir/wine/display")
fi

# The prefix every other one of the tree is copied from (copy_prefix.py:
# Wine's program images are shared by hard links), with the Chinese font
# substitutes and no crash debugger (wine_prefix.reg). Made once and never run,
# so what a test or a run does to its own prefix never reaches the next one.
# NQ_PREFIX_TEMPLATE names another tree's, which must be on the same file
# system for the links.
nq_template=${NQ_PREFIX_TEMPLATE:-$nq_build_dir/wine/template}
# A template or prefix is ready when its stamp names these settings: one made
# with older ones is made again.
nq_prefix_settings=$(md5sum < "$nq_repo_dir/scripts/wine_prefix.reg" | cut -c1-12)
nq_prefix_ready() { [ "$(cat "$1/.nq-ready" 2>/dev/null)" = "$nq_prefix_settings" ]; }

nq_ensure_template() {
  mkdir -p "$nq_template"
  (
    flock 9
    if ! nq_prefix_ready "$nq_template/prefix"; then
      rm -rf "$nq_template/prefix" "$nq_template/home"
      mkdir -p "$nq_template/home"
      # Wine's tools may exit non-zero after doing their work; the stamp
      # below is what counts.
      (
        export WINEPREFIX="$nq_template/prefix" HOME="$nq_template/home"
        "$nq_wine" wineboot -i >/dev/null 2>&1 </dev/null || true
        "$nq_wine" regedit /S "Z:${nq_repo_dir//\//\\}\\scripts\\wine_prefix.reg" >/dev/null 2>&1 </dev/null || true
        "$nq_wineserver" -w || true
      )
      echo "$nq_prefix_settings" > "$nq_template/prefix/.nq-ready"
    fi
  ) 9>"$nq_template/.lock"
}

# Makes the prefix once, as a copy of the template (HOME's Desktop links
# point into this HOME), then adds any .reg files of the build tree.
nq_ensure_prefix() {
  mkdir -p "$HOME" "$nq_build_dir/wine"
  (
    flock 9
    if ! nq_prefix_ready "$WINEPREFIX"; then
      nq_ensure_template
      python3 "$nq_repo_dir/scripts/copy_prefix.py" \
        "$nq_template/prefix" "$nq_template/home" "$WINEPREFIX" "$HOME"
    fi
    # Registry additions the build produces (the test root certificate).
    for reg in "$nq_build_dir"/wine/*.reg; do
      [ -f "$reg" ] || continue
      stamp="$WINEPREFIX/.nq-$(basename "$reg").$(md5sum < "$reg" | cut -c1-12)"
      [ -f "$stamp" ] && continue
      "$nq_wine" regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1 </dev/null || true
      touch "$stamp"
    done
  ) 9>"$nq_build_dir/wine/.lock"
}

# A private Xvfb on a display number the X server picks itself (-displayfd:
# it writes the number once it listens), so runs side by side never guess the
# same one. The number is free only in this network namespace, whose programs
# reach the server through its abstract socket; a program in another
# namespace needs an X server of its own there. Sets DISPLAY, and
# nq_xvfb_pid for the caller's clean-up.
# Usage: nq_start_xvfb [WIDTHxHEIGHTxDEPTH, default 1600x900x24]
nq_start_xvfb() {
  local numfile i screen=${1:-1600x900x24}
  numfile=$(mktemp)
  mkdir -p "$nq_build_dir/wine"
  # -noreset: Wine's desktop process leaves between two programs; the server
  # then stays as it is instead of starting anew under the next one.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$numfile" \
    >>"$nq_build_dir/wine/xvfb.log" 2>&1 &
  nq_xvfb_pid=$!
  # Generous: a busy machine can take long to start it; it ends the wait
  # at once if it fails.
  for i in $(seq 1200); do
    [ -s "$numfile" ] && break
    kill -0 "$nq_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$numfile" ]; then
    rm -f "$numfile"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$numfile")"
  rm -f "$numfile"
}

# For scripts that run programs by hand: a private Xvfb (nq_start_xvfb) and
# one persistent server for the run, as the tests have it. Takes
# nq_start_xvfb's screen size.
nq_start_display_and_server() {
  nq_start_xvfb "$@"
  "$nq_wineserver" -k >/dev/null 2>&1 || true
  "$nq_wineserver" -w >/dev/null 2>&1 || true
  "$nq_wineserver" -p >/dev/null 2>&1 </dev/null || true
  "$nq_wine" wineboot >/dev/null 2>&1 </dev/null || true
}

# Wine starts its desktop process with the first window of a server's life
# and gives it 10 s to come up; on a busy machine a slower start fails every
# window of the program that started it (a message box returns at once, as if
# answered), and the desktop leaves a second after its last program, so the
# next one runs the same race. The keeper (tests/support/desktop_keeper.cpp)
# holds the desktop up until the server ends or this shell does: its standard
# input is a pipe this shell holds open. One that lost the race stays too, so
# the desktop keeps coming up while the next one is started.
# Usage: nq_keep_desktop <desktop_keeper.exe>
nq_keep_desktop() {
  local fifo="$nq_build_dir/wine/desktop.in" state="$nq_build_dir/wine/desktop.state" pid
  local deadline=$(( $(date +%s) + 300 ))
  rm -f "$fifo"
  mkfifo "$fifo"
  # Read and write, so opening it waits for no reader.
  exec {nq_keeper_fd}<>"$fifo"
  while [ "$(date +%s)" -lt "$deadline" ]; do
    rm -f "$state"
    "$nq_wine" "$1" "Z:${state//\//\\}" <"$fifo" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && [ ! -s "$state" ]; do sleep 0.05; done
    if [ "$(cat "$state" 2>/dev/null)" = ready ] && kill -0 "$pid" 2>/dev/null; then
      return 0
    fi
  done
  echo "Wine's desktop did not come up" >&2
  return 1
}
