#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (or $NURVO_FUZZ_BUILD_DIR) and runs them.
#   scripts/fuzz.sh [target|all] [seconds]  a campaign: each target that long (default 60) over its seeds, growing
#                                           build-fuzz/fuzz/corpus/<target>; crashes go to fuzz/crashes/<target>/
#                                           ($NURVO_FUZZ_JOBS targets at a time, default 1)
#   scripts/fuzz.sh build                   builds the targets and writes their seeds
#   scripts/fuzz.sh decoders                builds (once per version) the instrumented decoders they link
#   scripts/fuzz.sh smoke [target]          a short run from a fixed seed over the seeds alone (the tests run it);
#                                           exit code 77 when the fuzz build is missing
#   scripts/fuzz.sh list                    the target names
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_FUZZ_BUILD_DIR:-$top/build-fuzz}
out=$build/fuzz
targets=$(sed -n 's/^  \([a-z0-9-]*\):[A-Za-z]*\.cpp:.*/\1/p' "$top/fuzz/CMakeLists.txt")

# The decoders of the user's audio files, built from the Debian source packages of the very versions the
# system has, with the sanitizers and the fuzzer's coverage hooks, as static libraries: a fuzz run then
# explores the decoders themselves, not only our glue. Cached under the dependencies folder by version.
deps=${NURVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nurvo-deps}
decoder_packages=(libogg0:libogg libvorbis0a:libvorbis libflac12:flac libsndfile1:libsndfile libmpg123-0:mpg123)
# The codecs' integer arithmetic wraps on crafted input by design (a damaged frame decodes to noise, which
# the product bounds), and they shift negative values, add zero to null and load unaligned words
# throughout, their encoders too, which the seed writer runs: those checks are left out. The rest of their
# undefined behaviour (indexes out of bounds, division by zero, ...) is reported, and ends a fuzz run
# (UBSAN_OPTIONS halt_on_error) but not the seed writer.
decoder_flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link"
decoder_flags+=" -fno-sanitize=pointer-overflow,shift,signed-integer-overflow,alignment,enum -fsanitize-recover=undefined"

build_decoders() {
  # The stamp names the versions and this recipe itself, so that a change to either builds them afresh.
  local prefix=$deps/fuzz-decoders entry binary source version stamp
  stamp="recipe=$(declare -f build_decoders | sha256sum | cut -c1-12) flags=$decoder_flags"
  for entry in "${decoder_packages[@]}"; do
    binary=${entry%%:*}
    version=$(dpkg-query -W -f='${Version}' "$binary:amd64" 2>/dev/null || dpkg-query -W -f='${Version}' "$binary")
    stamp+=" ${entry#*:}=$version"
  done
  [[ -f "$prefix/.stamp" && "$(cat "$prefix/.stamp")" == "$stamp" ]] && { echo "$prefix"; return; }
  echo "fuzz: building the instrumented decoders ($stamp)" >&2
  local work
  work=$(mktemp -d)
  # A private apt configuration with the source lists of the suites the system installs from.
  local uri security
  uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [[ -n "$uri" ]] || uri=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list)
  security=$(awk '/^URIs:/ && /security/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [[ -n "$security" ]] || security=${uri%/debian}/debian-security
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  {
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite-updates main"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security $suite-security main"
  } >"$work/sources.list"
  local apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
                  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root -q)
  apt-get "${apt_opts[@]}" update >/dev/null
  local wanted=()
  for entry in "${decoder_packages[@]}"; do
    binary=${entry%%:*}
    version=$(dpkg-query -W -f='${Version}' "$binary:amd64" 2>/dev/null || dpkg-query -W -f='${Version}' "$binary")
    wanted+=("${entry#*:}=$version")
  done
  # The archive no longer serves some upstream signatures the descriptions list: fetch what it has and
  # unpack without the signature check (the checksums of the description still hold).
  (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "${wanted[@]}" >/dev/null 2>&1 || true)
  for source in "$work"/src/*.dsc; do
    (cd "$work/src" && dpkg-source --no-check -x "$source" >/dev/null)
  done
  rm -rf "$prefix"
  mkdir -p "$prefix"
  local jobs=${NURVO_JOBS:-$(nproc)}
  local cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                      "-DCMAKE_C_FLAGS=$decoder_flags" "-DCMAKE_CXX_FLAGS=$decoder_flags" -DBUILD_SHARED_LIBS=OFF
                      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix"
                      -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF)
  build_cmake() {
    local dir=$1 log=$work/$(basename "$1").log; shift
    { cmake -S "$dir" -B "$dir/_build" "${cmake_common[@]}" "$@" && cmake --build "$dir/_build" -j "$jobs" &&
      cmake --install "$dir/_build"; } >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  }
  build_cmake "$(echo "$work"/src/libogg-*/)" -DINSTALL_DOCS=OFF
  build_cmake "$(echo "$work"/src/libvorbis-*/)"
  build_cmake "$(echo "$work"/src/flac-*/)" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
  # The portable C synthesis instead of the hand-written assembly, which the sanitizers cannot see into.
  local mpg=("$work"/src/mpg123-*/)
  (cd "${mpg[0]}" && CC=clang CFLAGS="$decoder_flags" ./configure --prefix="$prefix" --libdir="$prefix/lib" \
     --disable-shared --enable-static --with-cpu=generic_fpu --disable-components --enable-libmpg123 \
     --disable-modules >"$work/mpg123.log" 2>&1 && make -j "$jobs" >>"$work/mpg123.log" 2>&1 &&
     make install >>"$work/mpg123.log" 2>&1) || { cat "$work/mpg123.log" >&2; exit 1; }
  # With its codecs as Debian builds it: these instrumented ones, and the system's Opus and LAME (the
  # seed writer encodes MPEG audio through it).
  build_cmake "$(echo "$work"/src/libsndfile-*/)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON \
    -DENABLE_MPEG=ON -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF
  grep -q '#define HAVE_MPEG 1' "$(echo "$work"/src/libsndfile-*/)_build/src/config.h" ||
    { echo "fuzz: libsndfile was configured without MPEG audio" >&2; exit 1; }
  echo "$stamp" >"$prefix/.stamp"
  rm -rf "$work"
  echo "$prefix"
}

build_targets() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$top" CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  local decoders
  decoders=$(build_decoders)
  if [[ ! -f "$build/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja "${launcher[@]}" -DNURVO_FUZZ=ON -DNURVO_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DNURVO_FUZZ_DECODERS=$decoders" >/dev/null
  else
    cmake "-DNURVO_FUZZ_DECODERS=$decoders" "$build" >/dev/null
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
  decoders) build_decoders ;;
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
