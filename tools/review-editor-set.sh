#!/usr/bin/env bash
# Writes the standard review set of editor screenshots into a folder: both themes, full and compact,
# 962 and 1443 wide (editor-<theme>-<layout>-<width>.png).
#   tools/review-editor-set.sh <folder> [further tools/review-editor.sh options, e.g. --state file]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

[ $# -ge 1 ] || { echo "usage: $0 <folder> [review options...]" >&2; exit 2; }
folder=$1
shift
mkdir -p "$folder"

"$root/tools/setup-debian.sh"
log=$(mktemp)
W37_JOBS=${W37_JOBS:-6} "$root/tools/build.sh" W37Tavik_VST3 w37_editor_host > "$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"

for theme in bright dark; do
    for layout in full compact; do
        for width in 962 1443; do
            W37_REVIEW_NO_BUILD=1 "$root/tools/review-editor.sh" "$@" --theme "$theme" "--$layout" --width "$width" \
                --out "$folder/editor-$theme-$layout-$width.png"
        done
    done
done
