#!/usr/bin/env bash
# Compares two folders of screenshots with the same names (two runs of tools/review-editor-set.sh,
# before and after a change) pixel for pixel: for each picture, how many pixels differ and the largest
# difference in any channel (out of 255). Needs ImageMagick.
#   tools/compare-shots.sh <folder-a> <folder-b>
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <folder-a> <folder-b>" >&2; exit 2; }

for a in "$1"/*.png; do
    name=$(basename "$a")
    b="$2/$name"
    [ -f "$b" ] || { echo "$name: missing in $2"; continue; }
    pixels=$(compare -metric AE "$a" "$b" null: 2>&1 || true)
    largest=$(convert "$a" "$b" -compose difference -composite -format "%[fx:round(maxima*255)]" info:)
    echo "$name: $pixels pixels differ, by at most $largest"
done
