#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${NURVO_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
# The fuzz targets' clang build: the tests labelled "fuzz" run each one briefly over its seeds.
"$top/scripts/fuzz.sh" build

# Window tests need an X server; without a display, give them a private virtual one. It never resets: a
# server that starts afresh whenever its last client leaves refuses a test that connects meanwhile.
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null 2>&1; then
  for display in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
    export DISPLAY=":$display"
    break
  done
fi

cd "$build"
ctest --output-on-failure --no-tests=error -j "${NURVO_TEST_JOBS:-$(nproc)}" "$@"
