#!/usr/bin/env bash
# Builds everything and runs every test suite: the Release build (unit, module and real-time
# tests), then the image registry's test in a build made with Unix Makefiles (tools/test-makefiles.sh),
# then the unit tests again under AddressSanitizer+UndefinedBehaviorSanitizer and under
# ThreadSanitizer, then runs each libFuzzer target for a minute (tools/fuzz.sh).
#   W37_JOBS=n       parallel jobs (default: all cores)
#   W37_QUICK=1      Release suites only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${W37_JOBS:-$(nproc)}

"$root/tools/setup-debian.sh"
"$root/tools/build.sh"

stage() { echo; echo "== $1 ($(date +%T))"; }

stage "tests (Release)"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600

[ "${W37_QUICK:-0}" = 1 ] && exit 0

stage "image registry (Unix Makefiles build)"
"$root/tools/test-makefiles.sh"

run_sanitized() {
    local name=$1 flags=$2 dir="$root/build-$1"
    stage "build ($name)"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
          -DW37_SANITIZE="$flags" -DW37_BUILD_BENCH=OFF -DW37_WERROR=ON > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
    cmake --build "$dir" --parallel "$jobs"
    stage "tests ($name)"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
run_sanitized asan address,undefined
run_sanitized tsan thread

stage "fuzzing"
"$root/tools/fuzz.sh"
stage "all suites passed"
