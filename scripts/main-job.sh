#!/usr/bin/env bash
# The main job: the product's main road on a synthesized example mix (four melody notes over two bass notes)
# or on the audio file given. nurvo-main-job builds the real processor, which analyses the file with the
# generated development engine (Multi mode: stems, then notes per part; --single: Nurvo Engine 1.0), decodes
# the lanes with the default settings and writes the MIDI files that the lanes' drag-out writes (one per
# lane with notes, and the all-lanes file) into the results folder; it prints each lane's note count and
# where the files are.
#   scripts/main-job.sh [--single] [--out FOLDER] [file]
#   scripts/main-job.sh --app     opens nurvo-app instead (needs a display)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_BUILD_DIR:-$top/build}
if [[ ! -d "$build" ]]; then
  echo "main-job: build first (scripts/build.sh): $build is missing" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
engine="$build/dev-engine"
tool="$build/bin/nurvo-main-job"

# The development engine's Engine 1.0 set, for Single mode; without it the set would be downloaded.
export NURVO_MODELS_DIR=${NURVO_MODELS_DIR:-$engine/models}

app_mode=0
for argument in "$@"; do
  [[ "$argument" == "--app" ]] && app_mode=1
done

if ((app_mode)); then
  if [[ $# -ne 1 ]]; then
    echo "main-job: --app takes nothing else; open a file in the app with OPEN AUDIO or drop it on the window" >&2
    exit 2
  fi
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "main-job: --app needs a display (DISPLAY is not set)" >&2
    exit 1
  fi
  apps=("$build"/plugin/app/nurvo_plugin_artefacts/*/Standalone/nurvo-app)
  if [[ ! -x "${apps[0]}" ]]; then
    echo "main-job: build first (scripts/build.sh): nurvo-app is missing in $build" >&2
    exit 1
  fi
  exec "${apps[0]}"
fi

if [[ ! -x "$tool" || ! -f "$engine/engine.json" ]]; then
  echo "main-job: build first (scripts/build.sh): $tool or $engine is missing" >&2
  exit 1
fi
# A later --out on the command line takes the place of this one.
exec "$tool" --engine "$engine" --out "$build/main-job" "$@"
