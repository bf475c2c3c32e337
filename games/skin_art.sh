#!/usr/bin/env bash
# Draws the pictures of a game's skin with ImageMagick: the login frame (a
# framed picture with a see-through surround and the page hole), the play
# page's title bar and buttons, the message box and the drop shadow. Every
# button is a strip of three slices: normal, hot, pushed. The PNGs are
# committed with the skin; run this again after changing it.
# Usage: skin_art.sh <skin dir> <name in Chinese> <name in Latin letters>
#                    <accent colour> <panel top colour> <panel bottom colour>
#                    <banner top> <banner bottom> <button light> <button dark>
set -euo pipefail
skin=$1 name=$2 latin=$3 accent=$4 top=$5 bottom=$6
banner_top=$7 banner_bottom=$8 light=$9 dark=${10}
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
out=(-strip -define png:compression-level=9 -define png:exclude-chunks=date,time)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$skin/MainWindow" "$skin/PlayWindow" "$skin/MessageBox" "$skin/share"

# ---- Login frame, 1400x800 ----
# Panel 232..1240 x 96..706 around the 848x480 hole at (294,159); a banner
# with the game's name rises above the panel, so the window's shape is the
# panel plus the banner and everything else stays see-through.
$convert -size 1400x800 xc:none -fill "rgba(0,0,0,0.6)" \
  -draw "roundrectangle 226,92 1246,716 22,22" -draw "polygon 470,34 1006,34 1040,100 436,100" \
  -blur 0x9 "$work/glow.png"
$convert -size 1008x610 gradient:"$top"-"$bottom" \
  \( -size 1008x610 xc:none -fill white -draw "roundrectangle 0,0 1007,609 18,18" \) \
  -compose CopyOpacity -composite "$work/panel.png"
# Fine diagonal hatching gives the panel some texture.
$convert -size 1008x610 xc:none -stroke "rgba(255,255,255,0.035)" -strokewidth 1 \
  -draw "$(for x in $(seq -600 24 1008); do printf 'line %d,0 %d,610 ' "$x" $((x + 610)); done)" \
  \( -size 1008x610 xc:none -fill white -draw "roundrectangle 0,0 1007,609 18,18" \) \
  -compose DstIn -composite -channel A -evaluate multiply 0.5 +channel "$work/hatch.png"
$convert -size 616x86 gradient:"$banner_top"-"$banner_bottom" \
  \( -size 616x86 xc:none -fill white -draw "polygon 34,0 582,0 616,66 580,86 36,86 0,66" \) \
  -compose CopyOpacity -composite "$work/banner.png"
$convert -size 1400x800 xc:none \
  "$work/glow.png" -compose Over -composite \
  "$work/panel.png" -geometry +232+96 -compose Over -composite \
  "$work/hatch.png" -geometry +232+96 -compose Over -composite \
  -fill none -stroke "$accent" -strokewidth 3 -draw "roundrectangle 240,104 1232,698 14,14" \
  -stroke "rgba(255,255,255,0.18)" -strokewidth 1 -draw "roundrectangle 248,112 1224,690 10,10" \
  -fill "#05070c" -stroke "$accent" -strokewidth 4 -draw "rectangle 290,155 1145,642" \
  -stroke "rgba(0,0,0,0.7)" -strokewidth 1 -draw "rectangle 293,158 1142,639" \
  -stroke none -fill "$accent" \
  -draw "polygon 240,140 252,152 240,164 228,152" -draw "polygon 1232,140 1244,152 1232,164 1220,152" \
  -draw "polygon 240,650 252,662 240,674 228,662" -draw "polygon 1232,650 1244,662 1232,674 1220,662" \
  -draw "polygon 700,690 714,698 700,706 686,698" \
  "$work/banner.png" -geometry +430+30 -compose Over -composite \
  -fill none -stroke "$accent" -strokewidth 2 -draw "polygon 464,31 1012,31 1045,96 1010,115 466,115 431,96" \
  -stroke none -fill "rgba(0,0,0,0.55)" -font "$font" -pointsize 46 -gravity north \
  -annotate +2+43 "$name" -fill "$accent" -annotate +0+41 "$name" \
  -fill "rgba(255,255,255,0.55)" -pointsize 13 -annotate +0+100 "$latin" \
  -fill "rgba(210,216,235,0.55)" -pointsize 13 -gravity south \
  -annotate +0+115 "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。" \
  "${out[@]}" "$skin/MainWindow/frame.png"

# A round button: ring in |ring|, face |face|, the glyph drawn by |glyph|.
round_button() {  # size face ring glyph-colour glyph-draw offset out
  local size=$1 face=$2 ring=$3 ink=$4 glyph=$5 shift=$6 file=$7 r=$(( $1 / 2 - 2 ))
  $convert -size "${size}x${size}" xc:none -fill "$face" -stroke "$ring" -strokewidth 2 \
    -draw "circle $(( size / 2 )),$(( size / 2 )) $(( size / 2 )),$(( size / 2 - r ))" \
    -stroke "$ink" -strokewidth 2 -draw "translate $shift,$shift $glyph" "$file"
}
c=20
round_button 40 "#2a1c22" "$accent" "#f1e6cf" "line $((c-7)),$((c-7)) $((c+7)),$((c+7)) line $((c+7)),$((c-7)) $((c-7)),$((c+7))" 0 "$work/c0.png"
round_button 40 "#a8322c" "#ffd98a" "#ffffff" "line $((c-7)),$((c-7)) $((c+7)),$((c+7)) line $((c+7)),$((c-7)) $((c-7)),$((c+7))" 0 "$work/c1.png"
round_button 40 "#5e1714" "$accent" "#d9c9a8" "line $((c-7)),$((c-7)) $((c+7)),$((c+7)) line $((c+7)),$((c-7)) $((c-7)),$((c+7))" 1 "$work/c2.png"
$convert "$work/c0.png" "$work/c1.png" "$work/c2.png" +append "${out[@]}" "$skin/MainWindow/close.png"
c=16
round_button 32 "#1c2233" "$accent" "#f1e6cf" "line $((c-6)),$c $((c+6)),$c" 0 "$work/m0.png"
round_button 32 "#34507e" "#ffd98a" "#ffffff" "line $((c-6)),$c $((c+6)),$c" 0 "$work/m1.png"
round_button 32 "#121826" "$accent" "#d9c9a8" "line $((c-6)),$c $((c+6)),$c" 1 "$work/m2.png"
$convert "$work/m0.png" "$work/m1.png" "$work/m2.png" +append "${out[@]}" "$skin/MainWindow/min.png"

# ---- Play page title bar ----
$convert -size 16x32 gradient:"#2c3552"-"#151a2b" -fill "rgba(255,255,255,0.16)" -draw "line 0,0 15,0" \
  -fill "$accent" -draw "line 0,31 15,31" "${out[@]}" "$skin/PlayWindow/top_bg.png"
# 259x32: 10-pixel ends with a slanted edge, the middle stretched between.
$convert -size 259x32 gradient:"#1d2438"-"#0f1320" -fill "$accent" -draw "polygon 0,0 10,0 10,32 0,32" \
  -fill "#0f1320" -draw "polygon 2,0 10,0 10,32 8,32" -fill "$accent" -draw "line 249,0 249,31" \
  -draw "line 0,31 258,31" "${out[@]}" "$skin/PlayWindow/top_right_bg.png"
# Function buttons 60x24: gold normal, lighter hot, darker pushed (inset).
$convert \( -size 60x24 gradient:"$light"-"$dark" -fill none -stroke "$banner_top" -draw "roundrectangle 0,0 59,23 4,4" \) \
  \( -size 60x24 gradient:"#ffffff"-"$light" -fill none -stroke "#ffffff" -draw "roundrectangle 0,0 59,23 4,4" \) \
  \( -size 60x24 gradient:"$dark"-"$light" -fill none -stroke "$banner_bottom" -draw "roundrectangle 0,0 59,23 4,4" \) \
  +append "${out[@]}" "$skin/PlayWindow/func_btn.png"
# 18x13 glyph buttons: grey-blue normal, white on a lit plate when hot,
# accent and one pixel lower when pushed.
glyph_strip() {  # draw-commands hot-plate out
  local draw=$1 plate=$2 file=$3
  $convert \( -size 18x13 xc:none -stroke "#c3cbe0" -strokewidth 1.5 -fill none -draw "$draw" \) \
    \( -size 18x13 xc:none -fill "$plate" -draw "roundrectangle 0,0 17,12 2,2" -stroke "#ffffff" -strokewidth 1.5 -fill none -draw "$draw" \) \
    \( -size 18x13 xc:none -fill "rgba(0,0,0,0.35)" -draw "roundrectangle 0,0 17,12 2,2" -stroke "$accent" -strokewidth 1.5 -fill none -draw "translate 0,1 $draw" \) \
    +append "${out[@]}" "$file"
}
glyph_strip "line 4,6 9,10 line 9,10 14,6 line 4,11 14,11" "rgba(255,255,255,0.18)" "$skin/PlayWindow/tray.png"
glyph_strip "line 4,7 14,7" "rgba(255,255,255,0.18)" "$skin/PlayWindow/min.png"
glyph_strip "rectangle 4,2 13,10" "rgba(255,255,255,0.18)" "$skin/PlayWindow/max.png"
glyph_strip "rectangle 3,4 11,11 line 6,1 14,1 line 14,1 14,8" "rgba(255,255,255,0.18)" "$skin/PlayWindow/restore.png"
glyph_strip "line 5,2 13,10 line 13,2 5,10" "rgba(200,50,44,0.9)" "$skin/PlayWindow/close.png"

# ---- Message box, 340x169 ----
$convert -size 340x169 gradient:"$top"-"$bottom" \
  -fill "#151a2b" -draw "rectangle 0,0 339,25" -fill "$accent" -draw "line 0,25 339,25" \
  -fill none -stroke "$accent" -strokewidth 1 -draw "rectangle 0,0 339,168" "${out[@]}" "$skin/MessageBox/bk.png"
button_strip() {  # normal-from normal-to hot-from hot-to edge out
  $convert \( -size 84x30 gradient:"$1"-"$2" -fill none -stroke "$5" -draw "roundrectangle 0,0 83,29 5,5" \) \
    \( -size 84x30 gradient:"$3"-"$4" -fill none -stroke "#ffffff" -draw "roundrectangle 0,0 83,29 5,5" \) \
    \( -size 84x30 gradient:"$2"-"$1" -fill none -stroke "$5" -draw "roundrectangle 0,0 83,29 5,5" \
       -fill "rgba(0,0,0,0.25)" -stroke none -draw "rectangle 1,1 82,3" \) \
    +append "${out[@]}" "$6"
}
button_strip "$light" "$dark" "#ffffff" "$light" "$banner_top" "$skin/MessageBox/ok.png"
button_strip "#aab6d3" "#6c7a9c" "#d6def0" "#8e9bbb" "#3b4660" "$skin/MessageBox/cancel.png"
glyph_strip "line 5,2 13,10 line 13,2 5,10" "rgba(200,50,44,0.9)" "$skin/MessageBox/close.png"

# ---- Drop shadow: soft black edges for the nine-grid corner '4,2,4,6' ----
$convert -size 16x16 xc:none -fill "rgba(0,0,0,0.5)" -draw "roundrectangle 2,1 13,12 3,3" -blur 0x1.5 \
  "${out[@]}" "$skin/share/shadow.png"
