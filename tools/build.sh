#!/usr/bin/env bash
# Configures and builds the project in build/ (Release, a warning in our code fails it). Extra arguments
# are build targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${W37_JOBS:-$(nproc)}

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DW37_WERROR=ON > "$root/build-configure.log" 2>&1 \
    || { cat "$root/build-configure.log"; exit 1; }
cmake --build "$root/build" --parallel "$jobs" ${1:+--target "$@"}
