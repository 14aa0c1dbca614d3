#!/usr/bin/env bash
# Draws syncmeter's pictures with ImageMagick: the window icon, the handheld
# picture beside the progress frame and the looping transfer animation (a page
# travelling from the desktop to the handheld). The results are committed;
# run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"

handheld() {  # x y scale: a handheld with its screen and buttons
  local x=$1 y=$2 s=$3
  echo "fill #3a3f4b stroke #20232a roundrectangle $x,$y $((x+14*s)),$((y+20*s)) $((2*s)),$((2*s))
        fill #b9d3a0 stroke #5b6b4d rectangle $((x+2*s)),$((y+2*s)) $((x+12*s)),$((y+13*s))
        fill #c8ccd4 stroke none circle $((x+4*s)),$((y+17*s)) $((x+5*s)),$((y+17*s))
        fill #c8ccd4 circle $((x+10*s)),$((y+17*s)) $((x+11*s)),$((y+17*s))"
}

# Icon: a handheld with a green sync arrow.
convert -size 32x32 xc:none \
  -draw "$(handheld 6 2 1)" \
  -fill none -stroke '#2e8b3e' -strokewidth 3 -draw "arc 12,10 30,30 200,340" \
  -fill '#2e8b3e' -stroke none -draw "polygon 31,17 25,22 31,24" \
  icon.png

# The picture beside the frame.
convert -size 48x64 xc:none -draw "$(handheld 6 2 3)" \
  -fill '#5b6b4d' -draw "rectangle 16,12 34,13 rectangle 16,17 31,18 rectangle 16,22 33,23 rectangle 16,27 28,28" \
  handheld.png

# Animation: desktop on the left, handheld on the right, a page flying over.
frames=()
for i in 0 1 2 3 4 5 6 7 8 9; do
  px=$((44 + i * 15))
  py=$((20 - (i * (9 - i)) / 2))
  convert -size 240x44 xc:none \
    -fill '#c8ccd4' -stroke '#6b7080' -draw "rectangle 6,4 50,32" \
    -fill '#3465a4' -stroke none -draw "rectangle 10,8 46,28" \
    -fill '#6b7080' -draw "rectangle 22,33 34,36 rectangle 14,37 42,40" \
    -draw "$(handheld 204 2 2)" \
    -fill white -stroke '#555555' -draw "polygon $px,$py $((px+11)),$py $((px+15)),$((py+4)) $((px+15)),$((py+18)) $px,$((py+18))" \
    -stroke '#9a9a9a' -draw "line $((px+3)),$((py+7)) $((px+12)),$((py+7)) line $((px+3)),$((py+10)) $((px+12)),$((py+10)) line $((px+3)),$((py+13)) $((px+10)),$((py+13))" \
    "frame$i.png"
  frames+=("frame$i.png")
done
# Whole frames, each cleared before the next: GTK draws partial frames badly.
convert -delay 12 -loop 0 -dispose Background "${frames[@]}" transfer.gif
rm -f "${frames[@]}"
