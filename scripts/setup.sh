#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: a second run checks a stamp per step and returns in seconds.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${NURVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nurvo-deps}
mkdir -p "$deps"

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# --- Debian packages -------------------------------------------------------
apt_packages=(
  cmake ninja-build g++ pkg-config ccache git
  juce-modules-source
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libasound2-dev
  libcairo2-dev libharfbuzz-dev libfreetype-dev fonts-inter
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libsndfile1-dev libmpg123-dev libavformat-dev libavcodec-dev
  libkissfft-dev libsoxr-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-onnx python3-numpy python3-mido
  nginx-light sox libsox-fmt-all fluidsynth
  musescore-general-soundfont-small python3-mir-eval
  xvfb xauth xdotool x11-utils x11-apps imagemagick strace openbox
  clang libclang-rt-14-dev dpkg-dev libopus-dev libmp3lame-dev
)
apt_stamp="$deps/apt.stamp"
apt_want=$(printf '%s\n' "${apt_packages[@]}" | sort | sha256sum | cut -c1-16)
if [[ "$(cat "$apt_stamp" 2>/dev/null)" != "$apt_want" ]]; then
  missing=()
  for p in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${#missing[@]} Debian packages"
    "${sudo_cmd[@]}" apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  fi
  echo "$apt_want" > "$apt_stamp"
fi

# --- ONNX Runtime: headers from Debian trixie's -dev package, library from npm ----
ort="$deps/onnxruntime"
ort_npm_version=1.30.0
ort_so_sha256=ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23
ort_stamp="headers=trixie library=npm:onnxruntime-node@$ort_npm_version sha256=$ort_so_sha256"
if [[ ! -f "$ort/lib/libonnxruntime.so.1" || "$(cat "$ort/.stamp" 2>/dev/null)" != "$ort_stamp" ]]; then
  echo "setup: fetching ONNX Runtime"
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [[ -n "$uri" ]] || uri=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
  [[ -n "$uri" ]] || { echo "setup: cannot find the Debian archive address" >&2; exit 1; }
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/deb"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$work/sources.list"
  apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
            -o Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false
            -o APT::Sandbox::User=root -q)
  apt-get "${apt_opts[@]}" update >/dev/null
  (cd "$work/deb" && apt-get "${apt_opts[@]}" download libonnxruntime-dev >/dev/null)
  dpkg-deb -x "$work"/deb/libonnxruntime-dev_*.deb "$work/x"
  (cd "$work" && npm pack --silent --cache "$work/npm-cache" "onnxruntime-node@$ort_npm_version" >/dev/null)
  tar -xzf "$work/onnxruntime-node-$ort_npm_version.tgz" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  echo "$ort_so_sha256  $work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" | sha256sum -c --quiet
  rm -rf "$ort"; mkdir -p "$ort/include" "$ort/lib"
  cp -r "$work/x/usr/include/onnxruntime" "$ort/include/"
  cp "$work/x/usr/share/doc/libonnxruntime-dev/copyright" "$ort/include/onnxruntime/COPYRIGHT.debian"
  install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort/lib/"
  ln -sf libonnxruntime.so.1 "$ort/lib/libonnxruntime.so"
  echo "$ort_stamp" > "$ort/.stamp"
fi

echo "setup: ready (dependencies in $deps)"
