#!/usr/bin/env bash
# Installs the build into a scratch prefix, as a user whose home and data folders are scratch folders, and
# runs what was installed with the set-up cache out of reach: the Engine 1.0 set lies checked in the user's
# models folder, every installed program finds its libraries through $ORIGIN alone, the installed worker
# analyses a file and writes nothing but its outputs, and the installed plug-in passes the host tests (its
# default Single mode with nothing downloaded) and the VST3 validator.
#   InstallTest.sh <build folder> <set-up cache folder> [vst3-validator]
set -euo pipefail
build=$1
cache=$2
validator=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$scratch/prefix
home=$scratch/home
data=$scratch/data
mkdir -p "$home"
# shellcheck source=plain_user.sh
source "$here/plain_user.sh"
"${plain_user[@]}" env -u NURVO_MODELS_DIR HOME="$home" XDG_DATA_HOME="$data" NURVO_VST3_DIR= \
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  fail "the install failed: $(tail -20 "$scratch/install.log")"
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

# The Engine 1.0 set, where the product looks for it by digest: the user's models folder below XDG_DATA_HOME.
manifest=$build/dev-engine/engine.json
models="$data/Zorvane Sound/Nurvo/models"
"$here/models_hold_the_set.py" "$manifest" "$models" || fail "the install did not put the Engine 1.0 set into $models"
[[ -z "$(find "$models" -name '.*')" ]] || fail "the install left temporary files: $(find "$models" -name '.*')"
[[ -z "$(ls -A "$home")" ]] || fail "the install wrote into the home folder although XDG_DATA_HOME names another"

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
  # Read whole before the search: grep -q ends at the first match, and under pipefail the cut-off ldd would
  # fail the check.
  resolved=$(env -i PATH=/usr/bin:/bin ldd "$engine/nurvo-worker")
  grep -qF "$engine/libonnxruntime.so.1" <<<"$resolved" ||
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

sox -n -r 44100 -c 2 -b 32 -e floating-point "$scratch/tone.wav" synth 1.5 sine A4 gain -12
engine=$prefix/lib/nurvo/engine
env -i PATH=/usr/bin:/bin HOME="$home" "${hidden[@]}" "$engine/nurvo-worker" --in "$scratch/tone.wav" \
  --out "$scratch/tone.nurvoan" --stem-model "$engine/stems.onnx" --note-model "$engine/note" \
  --stems-dir "$scratch/stems" --threads 1 >"$scratch/worker.log" 2>&1 || fail "the worker failed: $(cat "$scratch/worker.log")"
[[ -s "$scratch/tone.nurvoan" ]] || fail "the worker left no analysis"
[[ -z "$(ls -A "$home")" ]] || fail "the worker wrote into its home folder: $(find "$home" | head -5)"

host_tests=$build/plugin/app/nurvo_plugin_host_e2e_tests
single=PluginHost.AnalysesAMelodyInTheDefaultSingleModeWithTheEngine1SetFromTheModelsFolder
# The build's own run opens and closes the editor 200 times; 20 show the installed bundle does the same.
NURVO_EDITOR_CYCLES=20 NURVO_VST3_MODULE=$module HOME="$home" "${hidden[@]}" "$host_tests" --gtest_filter="-$single" \
  >"$scratch/host.log" 2>&1 || fail "the host tests failed on the installed plug-in: $(tail -30 "$scratch/host.log")"

# The default Single mode, with the install's data folder and without NURVO_MODELS_DIR: the plug-in finds the
# set in the user's models folder, gathers it into the set folder there, and connects to no server (the X
# server's ports aside), so it downloads nothing.
traced=()
if command -v strace >/dev/null 2>&1; then
  traced=(strace -f -qq -e trace=connect -o "$scratch/connect.trace")
else
  echo "install test: no strace here; the ready analysis alone shows that nothing was downloaded" >&2
fi
env -u NURVO_MODELS_DIR NURVO_VST3_MODULE="$module" HOME="$home" NURVO_HOST_DATA_HOME="$data" "${hidden[@]}" \
  "${traced[@]}" "$host_tests" --gtest_filter="$single" >"$scratch/single.log" 2>&1 ||
  fail "the installed plug-in's Single mode failed: $(tail -30 "$scratch/single.log")"
grep -qF "[  PASSED  ] 1 test." "$scratch/single.log" || fail "no Single mode test ran: $(tail -5 "$scratch/single.log")"
if [[ ${#traced[@]} -gt 0 ]]; then
  connections=$(grep 'sa_family=AF_INET' "$scratch/connect.trace" | grep -v 'htons(60[0-6][0-9])' || true)
  [[ -z "$connections" ]] || fail "the installed plug-in connected to a server: $connections"
fi
single_set=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["singleSet"])' "$manifest")
[[ "$(find "$models/$single_set" -type f | wc -l)" == 65 ]] || fail "the set folder $models/$single_set was not gathered"
[[ -z "$(find "$models" -name '*.part')" ]] || fail "the plug-in began a download: $(find "$models" -name '*.part')"

# The main job against the installed engine finds the Engine 1.0 set where the product does, in the user's
# models folder.
env -u NURVO_MODELS_DIR HOME="$home" XDG_DATA_HOME="$data" "${hidden[@]}" "$build/bin/nurvo-main-job" --single \
  --engine "$engine" --out "$scratch/main-job" "$scratch/tone.wav" >"$scratch/main-job.log" 2>&1 ||
  fail "the main job failed against the installed engine: $(tail -5 "$scratch/main-job.log")"
[[ -n "$(find "$scratch/main-job" -name '*.mid')" ]] || fail "the main job wrote no MIDI file: $(tail -5 "$scratch/main-job.log")"

# nurvo-app started by name, as a launcher or a shell does (through PATH, in the home folder), finds the
# engine beside its own file: the audio file its saved state names is analysed into the analysis cache.
if command -v Xvfb >/dev/null 2>&1; then
  config=$scratch/config
  mkdir -p "$config/Zorvane Sound/Nurvo"
  python3 - "$config/Zorvane Sound/Nurvo/Nurvo.settings" "$scratch/tone.wav" <<'PYTHON'
import struct, sys
from xml.sax.saxutils import quoteattr
state = ('<NurvoState audioPath=%s splitMode="single"/>' % quoteattr(sys.argv[2])).encode() + b"\0"
block = struct.pack("<ii", 0x21324356, len(state)) + state
# The framework's own text form of a block: its size, a dot, then six bits a character, lowest bits first.
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(block, "little")
text = "%d.%s" % (len(block), "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6)))
with open(sys.argv[1], "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % text)
PYTHON
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
  [[ -s "$scratch/display" ]] || fail "no private X server for nurvo-app"
  (cd "$home" && exec env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" DISPLAY=":$(cat "$scratch/display")" \
    XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$scratch/cache" "${hidden[@]}" nurvo-app) \
    >"$scratch/app.log" 2>&1 &
  app=$!
  analyses() { find "$data/Zorvane Sound/Nurvo/cache" -name '*.nurvoan' 2>/dev/null | sort; }
  earlier=$(analyses)
  analysed=""
  for _ in $(seq 1200); do
    analysed=$(comm -13 <(echo "$earlier") <(analyses))
    [[ -n "$analysed" ]] && break
    kill -0 "$app" 2>/dev/null || fail "nurvo-app started by name ended early: $(tail -20 "$scratch/app.log")"
    sleep 0.1
  done
  [[ -n "$analysed" ]] || fail "nurvo-app started by name analysed nothing within 120 s: $(tail -20 "$scratch/app.log")"
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null || true
  app=""
else
  echo "install test: no Xvfb here; nurvo-app is not started by name" >&2
fi

if [[ -n "$validator" && -x "$validator" ]]; then
  # The plug-in connects to the X display as it loads: the test's own server where it has one, so that no other
  # test's server ending meanwhile can end the validator.
  [[ -s "$scratch/display" ]] && export DISPLAY=":$(cat "$scratch/display")"
  "${hidden[@]}" "$validator" "$bundle" >"$scratch/validator.log" 2>&1 ||
    fail "the VST3 validator failed on the installed bundle: $(tail -20 "$scratch/validator.log")"
fi
echo "install test: passed ($prefix)"
