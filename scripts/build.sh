#!/usr/bin/env bash
# Configures and builds the product (i686) and the test build (x86_64) under
# build/. Incremental: a second run only rebuilds what changed.
# Usage: build.sh [--demo | --product]
#   --demo     only what scripts/run.sh runs: of the x86_64 build the client
#              with its outside stand-ins and the tools the demo drives
#              it with; no test or benchmark executables
#   --product  only the i686 product
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
game=${GAME:-kzr}
extra=(${NQ_CMAKE_ARGS:-})
part=all
case "${1:-}" in
  "") ;;
  --demo) part=demo ;;
  --product) part=product ;;
  *) echo "usage: build.sh [--demo | --product]" >&2; exit 2 ;;
esac

configure() {  # dir toolchain args...
  local dir=$1 arch=$2
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    echo "build: configuring $dir"
    cmake -S "$repo" -B "$dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-w64-mingw32.cmake" \
      -DGAME="$game" "$@" "${extra[@]}" >/dev/null
  fi
}

# Ninja's own "[done/total]" counter is the progress a person watches.
build() {  # dir targets...
  local dir=$1
  shift
  if [ $# -gt 0 ]; then
    echo "build: $dir ($*)"
    cmake --build "$dir" --target "$@"
  else
    echo "build: $dir"
    cmake --build "$dir"
  fi
}

root=${NQ_BUILD_ROOT:-$repo/build}
if [ "$part" != demo ]; then
  configure "$root/i686" i686 -DNQ_BUILD_TESTS=OFF
  if [ "$part" = product ]; then
    build "$root/i686" client
  else
    build "$root/i686"
  fi
  # What the shipped executable is made of: code and resource packages.
  python3 "$repo/scripts/exe_size.py" "$root/i686/$game.exe"
fi
if [ "$part" != product ]; then
  configure "$root/x64" x86_64 -DNQ_PRODUCT_EXE="$root/i686/$game.exe"
  if [ "$part" = demo ]; then
    # The demo server hands out 7z.dll; the installer starts the client,
    # which loads the other stand-ins from its packages.
    build "$root/x64" client sevenzip client_e2e_tool uninstall_e2e_tool desktop_keeper
  else
    build "$root/x64"
  fi
fi
