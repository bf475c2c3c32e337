#!/usr/bin/env bash
# Draws the skin pictures of every packaged game (see skin_art.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/skin_art.sh" "$here/kzr/skin" "维尔莫拉" "VELMORA · 星海远征" "#d8b25a" "#2b3557" "#120f24" \
  "#3a2a14" "#1a1208" "#f0d58e" "#b8893c"
bash "$here/skin_art.sh" "$here/abc/skin" "星辉" "ASTRELLE · 星辉传说" "#7fd3d0" "#1f3a48" "#0b1420" \
  "#12343c" "#071418" "#c8f2ef" "#4fa9a6"
