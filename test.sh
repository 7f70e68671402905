#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${NURVO_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure --no-tests=error -j "${NURVO_TEST_JOBS:-$(nproc)}" "$@"
