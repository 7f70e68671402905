#!/usr/bin/env bash
# Installs Nurvo from this checkout, building it first when needed.
#   scripts/install.sh           for this user: the plug-in into ~/.vst3, nurvo-app into ~/.local/bin
#                                (the program and its engine folder in ~/.local/lib/nurvo)
#   scripts/install.sh PREFIX    the plug-in into PREFIX/lib/vst3, nurvo-app into PREFIX/bin
#   DESTDIR=stage scripts/install.sh /usr    the same below the folder stage, as a package build does
# Each deliverable carries its own engine folder (nurvo-worker, the ONNX Runtime library and the engine
# files); nothing installed refers back to this checkout or to the set-up cache. The development Engine 1.0
# set goes into the user's models folder ($XDG_DATA_HOME or ~/.local/share, then "Zorvane Sound/Nurvo/models"),
# or, for a staged install or when root installs (into any prefix), into the prefix's machine folder
# (PREFIX/share/Zorvane Sound/Nurvo/models), where every user's Nurvo installed there finds it. Every destination is checked before anything is written.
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

# The install writes below DESTDIR by joining the two paths, which only works with an absolute DESTDIR.
if [[ -n "${DESTDIR:-}" ]]; then
  DESTDIR=$(realpath -m "$DESTDIR")
  export DESTDIR
fi
stage=${DESTDIR:-}

"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build.sh" >/dev/null
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
if ! installed=$(cmake --install "$build" --prefix "$prefix" 2>"$errors"); then
  # The install's own refusals are sentences that begin with "Nurvo"; CMake puts its location line above them
  # and indents and wraps them: they are shown as the sentence alone.
  refusal=$(awk '/^CMake Error at .*\(message\):$/ { inside = 1; next }
                 inside && /^  / { sub(/^  +/, ""); print; next }
                 { inside = 0 }' "$errors" | sed -n '/^Nurvo/,$p' | paste -sd' ' | tr -s ' ')
  if [[ -n "$refusal" ]]; then
    echo "$refusal" >&2
  else
    cat "$errors" >&2
  fi
  exit 1
fi
cat "$errors" >&2
echo "Installed Nurvo:"
echo "  plug-in   $stage${NURVO_VST3_DIR:-$prefix/lib/vst3}/Nurvo.vst3"
echo "  program   $stage$prefix/bin/nurvo-app"
echo "  engine    $stage$prefix/lib/nurvo/engine"
echo "  models    $(sed -n 's/^-- Nurvo models: //p' <<<"$installed")"
sed -n 's/^-- Nurvo models found: /            found /p' <<<"$installed"
echo "  notices   $stage$prefix/share/doc/nurvo/THIRD-PARTY-NOTICES.txt"
echo "To remove it: scripts/uninstall.sh${1:+ $prefix} (--models and --user-data remove those too)"
