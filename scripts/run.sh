#!/usr/bin/env bash
# The main job: set up, build, then install the demo game under Wine in a
# fresh prefix against the loopback demo server (scripts/demo_server.py) and
# print what was installed: files, registry values, shortcuts, the statistics
# the server received, the install log and the install's wall time beside the
# time of plainly copying the same files.
#
# The installer starts the installed client, which runs on the script's own
# Xvfb display: the script waits for the login page, takes a screenshot,
# presses the page's start button with real mouse input, waits for the play
# layout, takes a second screenshot, closes the client through its close
# button and message box (a third screenshot shows the box) and, back on the
# login frame, through the page's own question, and prints what the client
# did and the statistics it sent.
# With --keep the client stays running after the second screenshot, to be
# watched through a VNC viewer (see README.md).
#
# With --uninstall it then uninstalls the game as its uninstall entry would
# (the last game of the family, so the total uninstaller runs) and prints what
# is left of the family on disk and in the registry.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
uninstall=0
keep=0
for arg in "$@"; do
  case "$arg" in
    --uninstall) uninstall=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: run.sh [--keep] [--uninstall]" >&2; exit 2 ;;
  esac
done
# The demo runs the x86_64 build; the i686 product is built after it, so the
# game is on the screen sooner. The demo has a loopback of its own
# (scripts/private_net.sh): a test run beside it cannot take the game's
# ports, nor it theirs.
if [ -z "${NQ_NET:-}" ]; then
  bash "$repo/scripts/setup.sh"
  bash "$repo/scripts/build.sh" --demo
  rc=0
  bash "$repo/scripts/private_net.sh" bash "$0" "$@" || rc=$?
  echo
  bash "$repo/scripts/build.sh" --product
  exit $rc
fi

root=${NQ_BUILD_ROOT:-$repo/build}
x64="$root/x64"
demo="$root/demo"
exe="$x64/kzr.exe"
sevenzip=$(sed -n 's/^sevenzip=//p' "$x64/packages/demo_files.txt" 2>/dev/null || true)

# A pristine prefix, made once; every run installs into a fresh copy of it.
mkdir -p "$demo/pristine/wine"
[ -f "$x64/wine/nq_test_root.reg" ] && cp "$x64/wine/nq_test_root.reg" "$demo/pristine/wine/"
(
  source "$repo/scripts/wine_env.sh" "$demo/pristine"
  nq_ensure_prefix
  "$nq_wineserver" -k 2>/dev/null || true
  "$nq_wineserver" -w 2>/dev/null || true
)
rm -rf "$demo/run"
python3 "$repo/scripts/copy_prefix.py" "$demo/pristine/wine/prefix" "$demo/pristine/wine/home" \
  "$demo/run/wine/prefix" "$demo/run/wine/home"

source "$repo/scripts/wine_env.sh" "$demo/run"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

server_pid="" nq_xvfb_pid=""
cleanup() {
  "$nq_wineserver" -k 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nq_xvfb_pid" ] && kill "$nq_xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A display for the windows of the client the installer starts.
nq_start_xvfb "${NQ_SCREEN:-}"  # e.g. NQ_SCREEN=1920x1080x24

python3 "$repo/scripts/demo_server.py" ${sevenzip:+--sevenzip "$sevenzip"} \
  --stat-log "$demo/run/stat.log" --file-log "$demo/run/file.log" --page-log "$demo/run/page.log" \
  --ready-file "$demo/run/server.ready" >"$demo/run/server.out" 2>&1 &
server_pid=$!
# Generous: a busy machine can take seconds to start Python.
for _ in $(seq 1200); do
  [ -f "$demo/run/server.ready" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[ -f "$demo/run/server.ready" ] || { echo "demo server did not start"; cat "$demo/run/server.out"; exit 1; }

appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -n1)
base="$appdata/Brevplay"
mkdir -p "$base"
touch "$base/Brevplay.log.on"

# The prefix's browser: the test tool records each address it is given
# (the client's tray popup, the farewell page) and the demo server's answer.
tool="$x64/tests/install/uninstall_e2e_tool.exe"
reg_file="$WINEPREFIX/drive_c/browser.reg"
NQ_TOOL="Z:${tool//\//\\}" python3 - "$reg_file" <<'PY'
import os, sys
command = '"%s" browser "C:\\opened.txt" "%%1"' % os.environ["NQ_TOOL"]
with open(sys.argv[1], "w", encoding="utf-16") as f:
    f.write("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\http\\shell\\open\\command]\r\n"
            "@=\"%s\"\r\n" % command.replace("\\", "\\\\").replace('"', '\\"'))
PY
"$nq_wine" regedit /S 'C:\browser.reg' >/dev/null 2>&1 </dev/null || true

# Wine's services start with the first process; start them first so the
# timed run is the install alone.
"$nq_wine" wineboot >/dev/null 2>&1 </dev/null
nq_keep_desktop "$x64/tests/desktop_keeper.exe"
echo "== installing $exe under wine64 (fresh prefix $WINEPREFIX)"
start=$(date +%s.%N)
"$nq_wine" "$exe" >"$demo/run/install.out" 2>&1 </dev/null || true
end=$(date +%s.%N)

# The installed client the installer started: login page, start, play page,
# close. Its account is printed after the install's.
shots="$demo/screenshots"
rm -rf "$shots"
client_rc=0
client=(python3 "$repo/tests/app/client_driver.py" --tool "$x64/tests/app/client_e2e_tool.exe"
  --display "$DISPLAY" --page-log "$demo/run/page.log" --stat-log "$demo/run/stat.log"
  --work "$demo/run" --shots "$shots")
if [ "$keep" = 1 ]; then
  echo "== the installed client (display $DISPLAY)"
  "${client[@]}" --keep | tee "$demo/run/client.txt" || client_rc=$?
else
  "${client[@]}" >"$demo/run/client.txt" || client_rc=$?
fi
sleep 1  # reports travel on their own threads
"$nq_wineserver" -k 2>/dev/null || true
"$nq_wineserver" -w 2>/dev/null || true

# Baselines: the same installed files copied plainly, on Linux and by a Wine
# program (which pays the same process start-up as the installer).
copy_dir="$demo/run/copy"
rm -rf "$copy_dir"
# The client's browser cache (made when the installed client ran) is not part
# of the installation: it waits aside while the copies run.
aside="$demo/run/cef_cache.aside"
rm -rf "$aside"
[ ! -d "$base/cef_cache" ] || mv "$base/cef_cache" "$aside"
c_start=$(date +%s.%N)
cp -a "$base" "$copy_dir"
c_end=$(date +%s.%N)
rm -rf "$copy_dir"
"$nq_wine" wineboot >/dev/null 2>&1 </dev/null
w_start=$(date +%s.%N)
"$nq_wine" cmd /c xcopy /e /i /q "Z:${base//\//\\}" "C:\\copy" >/dev/null 2>&1 </dev/null || true
w_end=$(date +%s.%N)
"$nq_wineserver" -k 2>/dev/null || true
"$nq_wineserver" -w 2>/dev/null || true
rm -rf "$WINEPREFIX/drive_c/copy"
[ ! -d "$aside" ] || mv "$aside" "$base/cef_cache"

NQ_REPO="$repo" python3 - "$WINEPREFIX" "$base" "$demo/run" "$start" "$end" "$c_start" "$c_end" "$w_start" "$w_end" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.environ["NQ_REPO"], "tests", "install"))
import install_probe as ii

prefix, base, run, start, end, c_start, c_end, w_start, w_end = sys.argv[1:]
user = ii.user_dir(prefix)

print("\n== files")
files = 0
total = 0
for root, dirs, names in os.walk(base):
    # The client's browser cache (made when the installed client runs) is
    # not part of the installation. Pruned while walking: a walk sorted
    # up front has already gone into it.
    dirs[:] = sorted(d for d in dirs if not (root == base and d == "cef_cache"))
    for name in sorted(names):
        path = os.path.join(root, name)
        size = os.lstat(path).st_size  # the engine's profile holds dangling links
        version = ii.file_version(path) if name.lower().endswith((".exe", ".dll")) else ""
        files += 1
        total += size
        print("  %-58s %9d %s" % (os.path.relpath(path, os.path.dirname(base)), size, version))

print("\n== registry (HKEY_CURRENT_USER)")
reg = ii.parse_reg(os.path.join(prefix, "user.reg"))
for key in ("software\\brevplay", "software\\brevplay\\kzr",
            "software\\microsoft\\windows\\currentversion\\uninstall\\brevplay_kzr"):
    print("  [%s]" % key)
    for name, vtype, data in sorted(reg.get(key, {}).values()):
        text = ii.reg_text(data) if vtype == ii.REG_SZ else data.hex()
        print("    %-18s REG_SZ  %s" % (name, text) if vtype == ii.REG_SZ else
              "    %-18s type %d %s" % (name, vtype, text))

print("\n== shortcuts")
links = [os.path.join(user, "Desktop", "Velmora.lnk"),
         os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                      "Programs", "Velmora", "Velmora.lnk"),
         os.path.join(base, "kzr", "卸载Velmora.lnk")]
for link in links:
    if not os.path.exists(link):
        print("  %s: missing" % link)
        continue
    info = ii.lnkinfo(link)
    print("  %s\n    target %s\n    arguments %r\n    icon %s" % (
        os.path.relpath(link, user), info.get("Local path"), info.get("Command line arguments"),
        info.get("Icon location")))

print("\n== statistics received (127.0.0.1:28711)")
stat_log = os.path.join(run, "stat.log")
for line in open(stat_log) if os.path.exists(stat_log) else []:
    entry = json.loads(line)
    print("  %s" % entry["raw"])
file_log = os.path.join(run, "file.log")
for line in open(file_log) if os.path.exists(file_log) else []:
    entry = json.loads(line)
    print("  file server: GET %s -> %d (%d bytes)" % (entry["path"], entry["status"], entry["bytes"]))

log = os.path.join(base, "Brevplay.log")
print("\n== %s" % log)
print(open(log, encoding="latin-1").read() if os.path.exists(log) else "(no log written)")

# The install flow alone: from the packaged configuration's read to the last
# record of the run (the log's own clock, "MM-DD hh:mm:ss.mmm").
def stamp(line):
    h, m, sec = line[6:18].split(":")
    return int(h) * 3600 + int(m) * 60 + float(sec)
records = open(log, encoding="latin-1").read().splitlines() if os.path.exists(log) else []
flow = [r for r in records if "InstallHelper::GetGameConfigFromLocal" in r]
# The installed client writes to the same log: only the installer's own
# records (its process id, the first bracket) count.
installer = [r for r in records if flow and r[19:26] == flow[0][19:26]]
t_flow = stamp(installer[-1]) - stamp(flow[0]) if flow else None

t_install = float(end) - float(start)
t_copy = float(c_end) - float(c_start)
t_wcopy = float(w_end) - float(w_start)
print("== timing (%d files, %d bytes installed)" % (files, total))
print("  full install (kzr.exe under wine64, incl. process start, 7z.dll download): %7.3f s" % t_install)
if t_flow is not None:
    print("  of which the install flow (configuration read to its last log record):  %7.3f s" % t_flow)
print("  plain copy of the same files, Linux cp -a:                                 %7.3f s" % t_copy)
print("  plain copy of the same files, Wine xcopy (incl. process start):           %7.3f s" % t_wcopy)
PY

echo
echo "== the installed client, started by the installer (display $DISPLAY)"
cat "$demo/run/client.txt"
python3 - "$demo/run" "$shots" "$WINEPREFIX" <<'PY'
import json, os, sys
run, shots, prefix = sys.argv[1:]
opened = os.path.join(prefix, "drive_c", "opened.txt")
if os.path.exists(opened):
    print("\n== addresses the client handed to the browser (address, demo server status)")
    for line in open(opened, encoding="utf-8"):
        print("  " + line.rstrip("\n").replace("\t", "  "))
print("\n== screenshots")
for name in sorted(os.listdir(shots)) if os.path.isdir(shots) else []:
    print("  " + os.path.join(shots, name))
PY
[ "$client_rc" = 0 ] || { echo "run.sh: the client session failed (see above)"; exit 1; }

[ "$uninstall" = 1 ] || exit 0

# The prefix's browser is the recording tool set up before the install.
rm -f "$WINEPREFIX/drive_c/opened.txt"
user=$(basename "$(dirname "$(dirname "$appdata")")")
installed="C:\\users\\$user\\AppData\\Roaming\\Brevplay\\kzr\\kzr.exe"
echo
echo "== uninstalling: $installed /uninstall /from=uninst /S"
"$nq_wine" "$installed" /uninstall /from=uninst /S >"$demo/run/uninstall.out" 2>&1 </dev/null || true
# The total uninstaller and its clean-up copy run on after the game's exe.
"$nq_wineserver" -w 2>/dev/null || true

NQ_REPO="$repo" python3 - "$WINEPREFIX" "$demo/run" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.environ["NQ_REPO"], "tests", "install"))
import install_probe as ii

prefix, run = sys.argv[1:]
user = ii.user_dir(prefix)
opened = os.path.join(prefix, "drive_c", "opened.txt")
print("== farewell page handed to the browser (address, demo server status)")
for line in open(opened, encoding="utf-8") if os.path.exists(opened) else ["(none)\n"]:
    print("  " + line.rstrip("\n").replace("\t", "  "))
print("\n== statistics received since the install")
for line in open(os.path.join(run, "stat.log")):
    entry = json.loads(line)
    if entry["action"] == "uninstall_game":
        print("  " + entry["raw"])
uninst_log = os.path.join(user, "Temp", "Brevplay_Uninst.log")
print("\n== %s" % uninst_log)
print(open(uninst_log, encoding="utf-8").read() if os.path.exists(uninst_log) else "(none)")

# What is left: any path or key naming the family, its games or the temp copies.
marks = ("brevplay", "velmora", "kzr", "__quarveltemp__")
print("== left of the family on disk (below the prefix's drive C:)")
left = []
for root, dirs, files in os.walk(os.path.join(prefix, "drive_c")):
    for name in dirs + files:
        if any(m in name.lower() for m in marks):
            left.append(os.path.relpath(os.path.join(root, name), prefix))
for path in sorted(left) or ["(nothing)"]:
    print("  " + path)
print("\n== left of the family in the registry")
found = False
for hive in ("user.reg", "system.reg"):
    for key, values in sorted(ii.parse_reg(os.path.join(prefix, hive)).items()):
        hits = [v for v in values.values()
                if any(m in (v[0] + ii.reg_text(v[2]) if v[1] in (1, 2, 7) else v[0]).lower()
                       for m in marks)]
        if any(m in key for m in marks) or hits:
            found = True
            print("  [%s] %s" % (hive, key))
            for name, vtype, data in hits:
                print("    %s = %r" % (name, ii.reg_text(data) if vtype in (1, 2, 7) else data.hex()))
if not found:
    print("  (nothing)")
print("""
  Expected to stay, by design:
  - %TEMP%\\Brevplay_Uninst.log: the total uninstaller's record of this removal;
  - %TEMP%\\Brevplay_Uninst_cleanup.exe: the copy that deleted Uninst.exe after it
    ended; it cannot delete itself while running, so it is scheduled for deletion
    at the next restart (PendingFileRenameOperations), which never comes here;
  - the browser hand-off above (C:\\opened.txt, browser.reg) is the demo's, not
    the product's;
  - not the family's and so not listed: the machine identifiers cached under
    HKLM\\SOFTWARE\\ZovSoft (shared with the maker's other products).""")
PY
