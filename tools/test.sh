#!/usr/bin/env bash
# Builds everything and runs every test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${W37_JOBS:-$(nproc)}

"$root/tools/setup-debian.sh"
"$root/tools/build.sh"

echo "== tests (Release)"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600
