#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs what was installed with the set-up cache out of reach:
# every installed program finds its libraries through $ORIGIN alone, the installed worker analyses a file and
# writes nothing but its outputs, and the installed plug-in passes the host tests (and the VST3 validator).
#   InstallTest.sh <build folder> <set-up cache folder> [vst3-validator]
set -euo pipefail
build=$1
cache=$2
validator=${3:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$scratch/prefix
NURVO_VST3_DIR= cmake --install "$build" --prefix "$prefix" >/dev/null
bundle=$prefix/lib/vst3/Nurvo.vst3
module=$(find "$bundle/Contents" -name Nurvo.so -type f | head -1)
[[ -n "$module" ]] || fail "no plug-in module in $bundle"
[[ -x "$prefix/bin/nurvo-app" ]] || fail "no nurvo-app in $prefix/bin"
for engine in "$prefix/lib/nurvo/engine" "$bundle/Contents/Resources/engine"; do
  [[ -d "$engine" && ! -L "$engine" ]] || fail "$engine is not a folder of its own"
  for file in nurvo-worker libonnxruntime.so.1 engine.json stems.onnx note/c11.onnx; do
    [[ -f "$engine/$file" && ! -L "$engine/$file" ]] || fail "$engine/$file is missing"
  done
done

# Run paths: $ORIGIN-relative only, and none at all where nothing needs one.
while IFS= read -r -d '' file; do
  [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == "177ELF" ]] || continue
  paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  IFS=: read -ra entries <<<"$paths"
  for entry in "${entries[@]}"; do
    [[ "$entry" == '$ORIGIN'* ]] || fail "$file has the run path $entry"
  done
  case "$file" in
    *.so|*/nurvo-app) [[ -z "$paths" ]] || fail "$file carries a run path it does not need: $paths" ;;
  esac
done < <(find "$prefix" -type f -print0)

# With a scrubbed environment every library is found outside the build and the set-up cache.
for program in "$prefix/lib/nurvo/engine/nurvo-worker" "$bundle/Contents/Resources/engine/nurvo-worker" \
               "$prefix/lib/nurvo/nurvo-app" "$module"; do
  resolved=$(env -i PATH=/usr/bin:/bin ldd "$program")
  ! grep -q 'not found' <<<"$resolved" || fail "$program: $(grep 'not found' <<<"$resolved")"
  ! grep -qF -e "$build" -e "$cache" <<<"$resolved" || fail "$program loads from the build or the cache"
done
for engine in "$prefix/lib/nurvo/engine" "$bundle/Contents/Resources/engine"; do
  env -i PATH=/usr/bin:/bin ldd "$engine/nurvo-worker" | grep -qF "$engine/libonnxruntime.so.1" ||
    fail "$engine/nurvo-worker does not load the ONNX Runtime beside it"
done

# Everything below runs with the set-up cache hidden behind an empty folder, in a mount namespace of its
# own, so that the rest of the machine keeps its cache; where no namespace can be made, the checks above
# stand for it.
hidden=()
if unshare --mount --map-root-user true 2>/dev/null; then
  hidden=(unshare --mount --map-root-user bash -c 'mount -t tmpfs hidden "$0" && exec "$@"' "$cache")
  "${hidden[@]}" bash -c '[ -z "$(ls -A "$0")" ]' "$cache" || fail "the set-up cache could not be hidden"
else
  echo "install test: no mount namespace here; relying on the run-path checks" >&2
fi

home=$scratch/home
mkdir -p "$home"
sox -n -r 44100 -c 2 -b 32 -e floating-point "$scratch/tone.wav" synth 1.5 sine A4 gain -12
engine=$prefix/lib/nurvo/engine
env -i PATH=/usr/bin:/bin HOME="$home" "${hidden[@]}" "$engine/nurvo-worker" --in "$scratch/tone.wav" \
  --out "$scratch/tone.nurvoan" --stem-model "$engine/stems.onnx" --note-model "$engine/note" \
  --stems-dir "$scratch/stems" --threads 1 >"$scratch/worker.log" 2>&1 || fail "the worker failed: $(cat "$scratch/worker.log")"
[[ -s "$scratch/tone.nurvoan" ]] || fail "the worker left no analysis"
[[ -z "$(ls -A "$home")" ]] || fail "the worker wrote into its home folder: $(find "$home" | head -5)"

NURVO_VST3_MODULE=$module HOME="$home" "${hidden[@]}" "$build/plugin/app/nurvo_plugin_host_e2e_tests" \
  >"$scratch/host.log" 2>&1 || fail "the host tests failed on the installed plug-in: $(tail -30 "$scratch/host.log")"

if [[ -n "$validator" && -x "$validator" ]]; then
  "${hidden[@]}" "$validator" "$bundle" >"$scratch/validator.log" 2>&1 ||
    fail "the VST3 validator failed on the installed bundle: $(tail -20 "$scratch/validator.log")"
fi
echo "install test: passed ($prefix)"
