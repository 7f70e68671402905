#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (or $NURVO_FUZZ_BUILD_DIR) and runs them.
#   scripts/fuzz.sh [target|all] [seconds]  a campaign: each target that long (default 60) over its seeds, growing
#                                           build-fuzz/fuzz/corpus/<target>; crashes go to fuzz/crashes/<target>/
#                                           ($NURVO_FUZZ_JOBS targets at a time, default 1)
#   scripts/fuzz.sh build                   builds the targets and writes their seeds
#   scripts/fuzz.sh smoke [target]          a short run from a fixed seed over the seeds alone (the tests run it);
#                                           exit code 77 when the fuzz build is missing
#   scripts/fuzz.sh list                    the target names
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_FUZZ_BUILD_DIR:-$top/build-fuzz}
out=$build/fuzz
targets=$(sed -n 's/^  \([a-z0-9-]*\):[A-Za-z]*\.cpp:.*/\1/p' "$top/fuzz/CMakeLists.txt")

build_targets() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$top" CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [[ ! -f "$build/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja "${launcher[@]}" -DNURVO_FUZZ=ON -DNURVO_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "${NURVO_JOBS:-$(nproc)}" --target nurvo_fuzz
}

# The targets read and write per-user folders (options, presets, caches): keep them inside the build.
isolate() {
  local kind
  for kind in CONFIG DATA CACHE; do
    mkdir -p "$out/home/$kind"
    export "XDG_${kind}_HOME=$out/home/$kind"
  done
  mkdir -p "$out/home/RUNTIME"
  export XDG_RUNTIME_DIR=$out/home/RUNTIME
  chmod 700 "$XDG_RUNTIME_DIR"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=0:handle_abort=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

check_target() {
  grep -qx "$1" <<<"$targets" || { echo "fuzz: no target '$1' (scripts/fuzz.sh list)" >&2; exit 2; }
}

smoke() {
  local name=$1 binary=$out/fuzz-$1
  [[ -x "$binary" && -d "$out/seeds/$name" ]] || { echo "fuzz: $binary is not built (scripts/fuzz.sh build)"; exit 77; }
  isolate
  local corpus
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' RETURN
  mkdir -p "$out/crashes/$name"
  "$binary" -seed=1 -runs=3000 -max_total_time=20 -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$out/crashes/$name/" "$corpus" "$out/seeds/$name"
}

campaign() {
  local name=$1 seconds=$2 binary=$out/fuzz-$1
  mkdir -p "$out/corpus/$name" "$out/crashes/$name" "$out/logs"
  local log=$out/logs/$name.log
  local started=$out/logs/$name.started
  touch "$started"
  set +e
  nice -n 10 "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$out/crashes/$name/" "$out/corpus/$name" "$out/seeds/$name" >"$log" 2>&1
  local code=$?
  set -e
  local runs crashes
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=$(find "$out/crashes/$name" -maxdepth 1 -type f -newer "$started" | wc -l)
  printf '%-20s %8ss %12s executions %4s new crash inputs  exit %s  (%s)\n' "$name" "$seconds" "${runs:-?}" \
    "$crashes" "$code" "$log"
}

command=${1:-all}
case "$command" in
  list) echo "$targets" ;;
  build) build_targets ;;
  smoke)
    if [[ $# -ge 2 ]]; then check_target "$2"; smoke "$2"
    else for name in $targets; do smoke "$name"; done; fi ;;
  *)
    seconds=${2:-60}
    if [[ "$command" == all ]]; then chosen=$targets; else check_target "$command"; chosen=$command; fi
    build_targets
    isolate
    export -f campaign
    export out
    printf '%s\n' $chosen | xargs -P "${NURVO_FUZZ_JOBS:-1}" -I{} bash -c 'campaign "$1" "$2"' _ {} "$seconds" ;;
esac
