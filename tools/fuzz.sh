#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, seeded with real state
# blocks. A crash leaves its input in build-fuzz/findings/ and fails the run: keep such an input in
# tests/fuzz/regressions/<target>/ once the fault is fixed, so that every test build replays it.
#   W37_FUZZ_SECONDS=n   time per target (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${W37_JOBS:-$(nproc)}
seconds=${W37_FUZZ_SECONDS:-60}
dir="$root/build-fuzz"

"$root/tools/setup-debian.sh" clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DW37_FUZZ=ON -DW37_WERROR=ON > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --parallel "$jobs"

rm -rf "$dir/corpus" "$dir/findings"
mkdir -p "$dir/findings"
"$dir/tests/fuzz/w37_fuzz_seeds" "$dir/corpus"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# The state target opens the editor, which must find no X server (JUCE takes :0 for an empty DISPLAY).
export DISPLAY=:headless
status=0
for target in state parameter_text preset_file; do
    corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    cp -n "$root/tests/fuzz/regressions/$target/"* "$corpus/" 2>/dev/null || true
    dict=()
    [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")
    echo "-- fuzz_$target for ${seconds}s"
    if ! "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=3072 -timeout=30 "${dict[@]}" \
            -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" "$corpus" > "$dir/fuzz_$target.log" 2>&1; then
        echo "fuzz_$target found a fault:"; tail -n 60 "$dir/fuzz_$target.log"; status=1
    else
        grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$dir/fuzz_$target.log" | tail -n 2
    fi
done
exit $status
