#!/usr/bin/env bash
# Builds the embedded images and their registry with CMake's default generator, Unix Makefiles, in a
# fresh folder (build-makefiles/) and runs the registry's test there: whatever the generator, the images
# must be drawn before they are embedded. Only the generator, the images, the graphics modules and the
# test are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${W37_JOBS:-$(nproc)}
dir="$root/build-makefiles"

rm -rf "$dir"
cmake -S "$root" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DW37_BUILD_BENCH=OFF -DW37_WERROR=ON \
      > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --parallel "$jobs" --target w37_image_registry_tests > "$dir.build.log" 2>&1 \
    || { cat "$dir.build.log"; exit 1; }
DISPLAY=headless "$dir/tests/w37_image_registry_tests" --gtest_brief=1
