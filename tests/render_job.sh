#!/usr/bin/env bash
# The README's main job: renders the generated signal through the built VST3 and checks that the
# result is compressed (its crest factor falls) and that the latency is reported.
#   render_job.sh <w37_render> <output folder>
set -euo pipefail
render=$1
out="$2/render-job.wav"

# The plug-in keeps its presets under the documents folder: give it a fresh HOME of its own.
HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT

for rate in 44100 48000 96000; do
    log=$("$render" --out "$out" --rate "$rate")
    echo "$log"
    grep -q '^latency: *0 samples' <<< "$log" || { echo "FAIL: latency line missing or not 0 at $rate Hz"; exit 1; }
    crest_in=$(sed -n 's/^input peak:.*crest \([-0-9.]*\) dB.*/\1/p' <<< "$log")
    crest_out=$(sed -n 's/^output peak:.*crest \([-0-9.]*\) dB.*/\1/p' <<< "$log")
    awk -v a="$crest_in" -v b="$crest_out" 'BEGIN { exit !(b < a - 1.0) }' \
        || { echo "FAIL: crest factor $crest_in dB -> $crest_out dB does not fall at $rate Hz"; exit 1; }
    [ -s "$out" ] || { echo "FAIL: no output file"; exit 1; }
done
echo "PASS: compressed at every rate"
