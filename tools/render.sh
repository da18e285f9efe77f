#!/usr/bin/env bash
# The main job: builds the VST3 and renders an audio file through it with the command-line host.
#   tools/render.sh [input.wav] [output.wav]
# Without an input a generated test signal is used; the output defaults to w37-render.wav.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/setup-debian.sh"
"$root/tools/build.sh" W37Tavik_VST3 w37_render

args=()
[ $# -ge 1 ] && args+=(--in "$1")
args+=(--out "${2:-w37-render.wav}")
"$root/build/tools/w37_render" "${args[@]}"
