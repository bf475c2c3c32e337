# Sourced by the fuzz scripts. fuzz_clang <output> <clang++ arguments...>
# builds a native fuzz target unless the one there was made by the same
# command from the same sources and headers: the sanitizer builds take most of
# a fuzz test's time, and a test run where nothing changed need not repeat them.
fuzz_clang() {
  local out=$1
  shift
  local repo_dir
  repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local print
  print=$({
    clang++ --version
    printf '%s\n' "$@"
    for arg in "$@"; do [ -f "$arg" ] && cat "$arg"; done
    # Any header of the tree may be among a source's includes.
    find "$repo_dir" \( -name build -o -name .git \) -prune -o -name '*.h' -print0 | sort -z | xargs -0r cat
  } | sha1sum)
  if [ -x "$out" ] && [ "$(cat "$out.print" 2>/dev/null)" = "$print" ]; then
    return 0
  fi
  rm -f "$out.print"
  clang++ "$@" -o "$out"
  printf '%s\n' "$print" > "$out.print"
}
