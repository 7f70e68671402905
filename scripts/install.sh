#!/usr/bin/env bash
# Installs Nurvo from this checkout, building it first when needed.
#   scripts/install.sh           for this user: the plug-in into ~/.vst3, nurvo-app into ~/.local/bin
#                                (the program and its engine folder in ~/.local/lib/nurvo)
#   scripts/install.sh PREFIX    the plug-in into PREFIX/lib/vst3, nurvo-app into PREFIX/bin
# Each deliverable carries its own engine folder (nurvo-worker, the ONNX Runtime library and the engine
# files); nothing installed refers back to this checkout or to the set-up cache. The development Engine 1.0
# set goes into the user's models folder ($XDG_DATA_HOME or ~/.local/share, then "Zorvane Sound/Nurvo/models"),
# or, when root installs into /usr or /usr/local, into the machine's (/usr/local/share/Zorvane Sound/Nurvo/models).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_BUILD_DIR:-$top/build}

if [[ $# -gt 1 ]]; then
  echo "usage: scripts/install.sh [prefix]" >&2
  exit 2
fi
if [[ $# -eq 1 ]]; then
  prefix=$(realpath -m "$1")
  unset NURVO_VST3_DIR
else
  prefix=$HOME/.local
  export NURVO_VST3_DIR=$HOME/.vst3
fi

"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build.sh" >/dev/null
installed=$(cmake --install "$build" --prefix "$prefix")
echo "Installed Nurvo:"
echo "  plug-in   ${NURVO_VST3_DIR:-$prefix/lib/vst3}/Nurvo.vst3"
echo "  program   $prefix/bin/nurvo-app"
echo "  engine    $prefix/lib/nurvo/engine"
echo "  models    $(sed -n 's/^-- Nurvo models: //p' <<<"$installed")"
