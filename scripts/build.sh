#!/usr/bin/env bash
# Configures and builds the project in build/ (or $NURVO_BUILD_DIR). Extra arguments go to CMake's configure.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_BUILD_DIR:-$top/build}
jobs=${NURVO_JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Worktrees and fresh clones share one cache: paths below the checkout are hashed relative to it.
  export CCACHE_BASEDIR="$top" CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Development and CI builds talk to no outside server: the maker's download server is the loopback address
# (connections are refused) unless NURVO_DOWNLOAD_SERVER_HOST names another host.
server=(-DNURVO_DOWNLOAD_SERVER_HOST="${NURVO_DOWNLOAD_SERVER_HOST:-127.0.0.1}")

if [[ ! -f "$build/build.ninja" || $# -gt 0 ]] || ! grep -qx "NURVO_DOWNLOAD_SERVER_HOST:STRING=${NURVO_DOWNLOAD_SERVER_HOST:-127.0.0.1}" "$build/CMakeCache.txt"; then
  cmake -S "$top" -B "$build" -G Ninja "${launcher[@]}" "${server[@]}" "$@" >/dev/null
fi
cmake --build "$build" -j "$jobs"
