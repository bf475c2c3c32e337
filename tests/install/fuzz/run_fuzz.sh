#!/usr/bin/env bash
# Builds the native fuzz targets with libFuzzer, AddressSanitizer and UBSan
# and runs each from its seeds: the archive parsers from the archive fixtures,
# the command line and the installed configuration chain from the game's own
# texts, the page command text from commands as the pages send them. jsoncpp
# comes from the sources scripts/setup.sh fetched (NQ_JSONCPP_DIR).
# Usage: run_fuzz.sh <work dir> <fixture dir> [libFuzzer options, e.g. -max_total_time=60]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
source "$repo/tests/support/fuzz_build.sh"
work=$1
fixtures=$2
shift 2
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-runs=20000)
jsoncpp=${NQ_JSONCPP_DIR:-${WIN_DEPS_CACHE:-/var/cache/nevaquar-deps}/jsoncpp}
mkdir -p "$work"
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$repo")

fuzz_clang "$work/zip_format_fuzz" "${flags[@]}" "$repo/tests/install/fuzz/zip_format_fuzz.cpp" \
  "$repo/install/zip_format.cpp" "$repo/install/crc32.cpp" "$repo/install/archive_path.cpp" -lz
fuzz_clang "$work/sevenzip_format_fuzz" "${flags[@]}" "$repo/tests/install/fuzz/sevenzip_format_fuzz.cpp" \
  "$repo/outside/sevenzip/sevenzip_format.cpp" -lz
fuzz_clang "$work/command_line_fuzz" "${flags[@]}" "$repo/tests/app/fuzz/command_line_fuzz.cpp" \
  "$repo/app/command_line.cpp"

# jsoncpp once per work folder: its sources do not change.
json_lib="$work/jsoncpp/libjsoncpp_fuzz.a"
if [ ! -f "$json_lib" ]; then
  mkdir -p "$work/jsoncpp"
  for f in json_reader json_value json_writer; do
    clang++ -std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -w \
      -I"$jsoncpp/include" -c "$jsoncpp/src/lib_json/$f.cpp" -o "$work/jsoncpp/$f.o"
  done
  ar rcs "$json_lib" "$work"/jsoncpp/json_*.o
fi
fuzz_clang "$work/config_chain_fuzz" "${flags[@]}" -I"$jsoncpp/include" "$repo/tests/app/fuzz/config_chain_fuzz.cpp" \
  "$repo/app/config_document.cpp" "$repo/tests/app/fuzz/native_text.cpp" \
  "$repo/utils/text_cipher.cpp" "$repo/utils/base64.cpp" "$repo/utils/blowfish.cpp" \
  "$repo/utils/blowfish_tables.cpp" "$repo/utils/json_text.cpp" "$json_lib"
fuzz_clang "$work/page_command_fuzz" "${flags[@]}" -I"$jsoncpp/include" "$repo/tests/app/fuzz/page_command_fuzz.cpp" \
  "$repo/app/page_command.cpp" "$repo/utils/json_text.cpp" "$json_lib"

for target in zip_format sevenzip_format command_line config_chain page_command; do
  corpus="$work/${target}_corpus"
  mkdir -p "$corpus"
  case $target in
    zip_format) cp "$fixtures"/*.zip "$corpus"/ ;;
    sevenzip_format) cp "$fixtures"/*.7z "$corpus"/ ;;
    # The switches the client is started with, as UTF-16 text.
    command_line)
      printf '%s' '/pid=p1 /subpid=s2 /from=desk_icon /install_launch' | iconv -t UTF-16LE > "$corpus/seed1"
      printf '%s' '/uninstall /from=uninst /target_dir="C:\a b" /S' | iconv -t UTF-16LE > "$corpus/seed2" ;;
    # The packaged configurations of the demo games.
    config_chain) i=0; for f in "$repo"/games/*/config.json; do cp "$f" "$corpus/config$i.json"; i=$((i + 1)); done ;;
    # Commands as the pages send them.
    page_command)
      printf '%s' '{"cmd":"GetChannel","data":{}}' > "$corpus/seed1"
      printf '%s' '{"cmd":"WriteReg","data":{"node":"HKEY_CURRENT_USER","subnode":"S\\X","key":"k","value":"v"}}' > "$corpus/seed2"
      printf '%s' '{"cmd":1,"data":[0]}' > "$corpus/seed3" ;;
  esac
  "$work/${target}_fuzz" "${options[@]}" -max_len=200000 "$corpus" 2>&1 | tail -n 3
done
