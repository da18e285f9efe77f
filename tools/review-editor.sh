#!/usr/bin/env bash
# Opens the editor of the built VST3 module on a private X display and writes a screenshot of it.
#   tools/review-editor.sh [--state file] [--theme bright|dark] [--compact | --full] [--width N]
#                          [--mono] [--no-audio] [--delay ms] [--out shot.png] [--plugin bundle.vst3]
# --state takes a saved state or a preset file; --theme, --compact/--full and --width edit the view's
# entries in that state (or in a fresh instance's) before it is restored; --no-audio leaves the meters at
# rest, for screenshots that compare pixel for pixel. The output defaults to
# w37-editor.png. The plug-in runs with HOME at a fresh temporary folder, so its preset folder is
# made there and yours is never touched; W37_REVIEW_HOME=folder uses that folder instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${W37_REVIEW_NO_BUILD:-0}" != 1 ]; then
    "$root/tools/setup-debian.sh"
    log=$(mktemp)
    W37_JOBS=${W37_JOBS:-6} "$root/tools/build.sh" W37Tavik_VST3 w37_editor_host > "$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
    rm -f "$log"
fi

home=${W37_REVIEW_HOME:-}
if [ -z "$home" ]; then
    home=$(mktemp -d "${TMPDIR:-/tmp}/w37-review-home-XXXXXX")
    trap 'rm -rf "$home"' EXIT
fi

HOME="$home" "$root/tools/with-xvfb.sh" "$root/build/tools/w37_editor_host" "$@"
