#!/usr/bin/env bash
# Where the install writes and what it checks first, in scratch folders: a staged install (DESTDIR, prefix
# /usr) puts everything below the stage and the Engine 1.0 set into the prefix's share folder, where the
# installed plug-in finds it through XDG_DATA_DIRS; a prefix this user cannot write is refused with the
# install's own sentence before anything is written; and a reinstall replaces an engine file whose bytes were
# damaged with its time kept, in the engine folder and in the bundle's copy, and keeps every correct file.
#   InstallPlacesTest.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-install-places-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install places test: $*" >&2; exit 1; }
home=$scratch/home
mkdir -p "$home"
# A user whose home and data folders are scratch folders; DESTDIR and the prefix come from the caller.
as_user() { env -u NURVO_MODELS_DIR -u XDG_DATA_DIRS -u DESTDIR HOME="$home" NURVO_VST3_DIR= "$@"; }
sentence() { tr -s ' \n' ' ' <"$1"; }

# A staged install, as a package build makes it.
stage=$scratch/stage
as_user XDG_DATA_HOME="$scratch/data" DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$scratch/staged.log" 2>&1 ||
  fail "the staged install failed: $(tail -20 "$scratch/staged.log")"
[[ "$(ls -A "$stage")" == usr ]] || fail "the staged install wrote outside its prefix: $(ls -A "$stage")"
module=$(find "$stage/usr/lib/vst3/Nurvo.vst3/Contents" -name Nurvo.so -type f | head -1)
[[ -n "$module" ]] || fail "no plug-in module in $stage/usr/lib/vst3/Nurvo.vst3"
[[ -f "$stage/usr/lib/vst3/Nurvo.vst3/Contents/Resources/engine/nurvo-worker" ]] || fail "the bundle has no engine folder"
[[ -x "$stage/usr/lib/nurvo/nurvo-app" && -L "$stage/usr/bin/nurvo-app" ]] || fail "no nurvo-app in the stage"
"$here/models_hold_the_set.py" "$build/dev-engine/engine.json" "$stage/usr/share/Zorvane Sound/Nurvo/models" ||
  fail "the staged install did not put the Engine 1.0 set into the prefix's share folder"
[[ ! -e "$scratch/data" && -z "$(ls -A "$home")" ]] || fail "the staged install wrote into the user's folders"

# The staged plug-in's default Single mode with an empty user data folder: the set is found only through
# XDG_DATA_DIRS (the download server of the build is the loopback address, which refuses).
mkdir -p "$scratch/run-data"
single=PluginHost.AnalysesAMelodyInTheDefaultSingleModeWithTheEngine1SetFromTheModelsFolder
as_user NURVO_VST3_MODULE="$module" NURVO_HOST_DATA_HOME="$scratch/run-data" XDG_DATA_DIRS="$stage/usr/share" \
  "$build/plugin/app/nurvo_plugin_host_e2e_tests" --gtest_filter="$single" >"$scratch/single.log" 2>&1 ||
  fail "the staged plug-in did not analyse with the machine's models: $(tail -30 "$scratch/single.log")"
grep -qF "[  PASSED  ] 1 test." "$scratch/single.log" || fail "no Single mode test ran: $(tail -5 "$scratch/single.log")"

# Root installing into another prefix than /usr or /usr/local (tried as a user namespace's root): the set goes
# into that prefix's share folder, not root's home, and the plug-in installed there finds it for every user
# with neither XDG_DATA_DIRS nor anything in the user's own data folder.
if unshare --user --map-root-user true 2>/dev/null; then
  opt=$scratch/opt
  unshare --user --map-root-user env -u NURVO_MODELS_DIR -u XDG_DATA_DIRS -u DESTDIR HOME="$scratch/root-home" \
    NURVO_VST3_DIR= cmake --install "$build" --prefix "$opt" >"$scratch/opt.log" 2>&1 ||
    fail "root's install into another prefix failed: $(tail -20 "$scratch/opt.log")"
  [[ ! -e "$scratch/root-home" ]] || fail "root's install into another prefix wrote into root's home"
  module=$(find "$opt/lib/vst3/Nurvo.vst3/Contents" -name Nurvo.so -type f | head -1)
  mkdir -p "$scratch/other-data"
  as_user NURVO_VST3_MODULE="$module" NURVO_HOST_DATA_HOME="$scratch/other-data" \
    "$build/plugin/app/nurvo_plugin_host_e2e_tests" --gtest_filter="$single" >"$scratch/opt-single.log" 2>&1 ||
    fail "the plug-in of root's install into another prefix did not find its models: $(tail -30 "$scratch/opt-single.log")"
  grep -qF "[  PASSED  ] 1 test." "$scratch/opt-single.log" || fail "no Single mode test ran: $(tail -5 "$scratch/opt-single.log")"
else
  echo "install places test: no user namespace here; root's install into another prefix is not tried" >&2
fi

# A prefix this user cannot write: a read-only file system in a mount namespace (which stops root too), or,
# without namespaces, a folder without write permission for a user other than root.
locked=$scratch/locked
mkdir -p "$locked"
refused=$scratch/refused.log
refuse_into() { as_user XDG_DATA_HOME="$scratch/refused-data" cmake --install "$build" --prefix "$1/prefix" >"$refused" 2>&1; }
if unshare --mount --map-root-user true 2>/dev/null; then
  ! unshare --mount --map-root-user bash -c 'mount -t tmpfs -o ro locked "$1" && shift && "$@"' \
    _ "$locked" env -u NURVO_MODELS_DIR -u XDG_DATA_DIRS -u DESTDIR HOME="$home" NURVO_VST3_DIR= \
    XDG_DATA_HOME="$scratch/refused-data" cmake --install "$build" --prefix "$locked/prefix" >"$refused" 2>&1 ||
    fail "the install into a read-only prefix did not fail"
elif [[ $(id -u) -ne 0 ]]; then
  chmod 555 "$locked"
  ! refuse_into "$locked" || fail "the install into a folder without write permission did not fail"
  chmod 755 "$locked"
else
  echo "install places test: neither a mount namespace nor a user other than root; the refusal is not tried" >&2
  refused=
fi
if [[ -n "$refused" ]]; then
  sentence "$refused" | grep -qF "Nurvo was not installed, and nothing was written: $locked cannot be written by this user" ||
    fail "the refusal was not the install's own sentence: $(cat "$refused")"
  [[ ! -e "$scratch/refused-data" && -z "$(ls -A "$home")" ]] || fail "the refused install wrote the models first"
fi

# A reinstall over an engine file damaged with its time kept.
prefix=$scratch/prefix
# shellcheck source=plain_user.sh
source "$here/plain_user.sh"
install_again() { "${plain_user[@]}" env -u NURVO_MODELS_DIR -u XDG_DATA_DIRS -u DESTDIR HOME="$home" NURVO_VST3_DIR= \
  XDG_DATA_HOME="$scratch/data" cmake --install "$build" --prefix "$prefix" >"$scratch/again.log" 2>&1; }
install_again || fail "the install failed: $(tail -20 "$scratch/again.log")"
engine=$prefix/lib/nurvo/engine
copy=$prefix/lib/vst3/Nurvo.vst3/Contents/Resources/engine
damaged=$engine/stems.onnx
kept() { stat -c '%i %Y' "$engine/nurvo-worker" "$engine/libonnxruntime.so.1" "$engine/note/c11.onnx" "$prefix/lib/nurvo/nurvo-app"; }
before=$(kept)
time=$(stat -c %y "$damaged")
head -c "$(stat -c %s "$damaged")" /dev/zero >"$damaged"
touch -d "$time" "$damaged"
install_again || fail "the reinstall failed: $(tail -20 "$scratch/again.log")"
cmp -s "$damaged" "$build/dev-engine/stems.onnx" || fail "the reinstall kept the damaged $damaged"
cmp -s "$copy/stems.onnx" "$build/dev-engine/stems.onnx" || fail "the damaged file spread into the bundle's copy"
grep -qF "Replacing: $damaged" "$scratch/again.log" || fail "the replaced file was not reported"
[[ "$(kept)" == "$before" ]] || fail "the reinstall rewrote files that were correct"
[[ -z "$(find "$prefix" -name '.*.installing')" ]] || fail "temporary files were left: $(find "$prefix" -name '.*.installing')"
echo "install places test: passed"
