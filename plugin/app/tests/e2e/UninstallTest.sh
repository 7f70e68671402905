#!/usr/bin/env bash
# scripts/uninstall.sh after an install into a scratch prefix that already held files of other programs: the
# prefix is left exactly as it was before the install, the Engine 1.0 set and the user's own folders stay
# unless asked for, and with --models and --user-data they go while other files beside them stay. The
# install's third-party notices are checked on the way, in the share folder and in the bundle.
#   UninstallTest.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
uninstall=$here/../../../../scripts/uninstall.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-uninstall-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "uninstall test: $*" >&2; exit 1; }

prefix=$scratch/prefix
home=$scratch/home
data=$scratch/data
mkdir -p "$home" "$prefix/bin" "$prefix/lib/vst3/Other.vst3" "$prefix/share/doc/other"
echo other >"$prefix/bin/other-tool"
echo other >"$prefix/lib/vst3/Other.vst3/module"
echo other >"$prefix/share/doc/other/README"
listing() { (cd "$prefix" && find . -printf '%y %m %p\n' | sort); }
before=$(listing)

# shellcheck source=plain_user.sh
source "$here/plain_user.sh"
as_user() {
  "${plain_user[@]}" env -u NURVO_MODELS_DIR -u XDG_DATA_DIRS -u DESTDIR HOME="$home" XDG_DATA_HOME="$data" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" NURVO_VST3_DIR= "$@"
}
install() { as_user cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || fail "the install failed: $(tail -20 "$scratch/install.log")"; }
install

notices=$prefix/share/doc/nurvo/THIRD-PARTY-NOTICES.txt
for file in "$notices" "$prefix/lib/vst3/Nurvo.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt"; do
  [[ -f "$file" ]] || fail "no third-party notices at $file"
  for name in "ONNX Runtime" "JUCE framework"; do
    grep -qF "$name" "$file" || fail "$file does not name $name"
  done
  grep -qi "copyright" "$file" || fail "$file holds no copyright terms"
done

models="$data/Zorvane Sound/Nurvo/models"
echo mine >"$models/kept-model"
mkdir -p "$scratch/config/Zorvane Sound/Nurvo" "$data/Zorvane Sound/Nurvo/Captures" "$scratch/cache/Zorvane Sound/Nurvo/jobs"
echo settings >"$scratch/config/Zorvane Sound/Nurvo/Nurvo.settings"
echo audio >"$data/Zorvane Sound/Nurvo/Captures/Capture 1.wav"
user_files() { find "$scratch/config" "$data" "$scratch/cache" | sort; }
users=$(user_files)

as_user "$uninstall" "$prefix" >"$scratch/uninstall.log" 2>&1 || fail "the uninstall failed: $(cat "$scratch/uninstall.log")"
[[ "$(listing)" == "$before" ]] || fail "the prefix differs from before the install: $(diff <(echo "$before") <(listing))"
[[ "$(user_files)" == "$users" ]] || fail "the uninstall touched the models or the user's folders: $(diff <(echo "$users") <(user_files))"
! as_user "$uninstall" "$prefix" >"$scratch/again.log" 2>&1 || fail "a second uninstall found something to remove"
grep -qF "no Nurvo install found" "$scratch/again.log" || fail "a second uninstall did not say why: $(cat "$scratch/again.log")"

# Asked for: the set and the user's folders go, the file of the user's own in the models folder stays.
install
as_user "$uninstall" --models --user-data "$prefix" >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall with --models --user-data failed: $(cat "$scratch/uninstall.log")"
[[ "$(listing)" == "$before" ]] || fail "the prefix differs from before the install: $(diff <(echo "$before") <(listing))"
[[ "$(cd "$models" && find . | sort)" == "$(printf '.\n./kept-model')" ]] ||
  fail "the models folder does not hold only the user's own file: $(cd "$models" && find . | head)"
[[ ! -e "$scratch/config/Zorvane Sound" && ! -e "$scratch/cache/Zorvane Sound" ]] || fail "the user's settings or cache stayed"
[[ ! -e "$data/Zorvane Sound/Nurvo/Captures" ]] || fail "the captures stayed"
[[ -z "$(ls -A "$home")" ]] || fail "the uninstall wrote into the home folder"
echo "uninstall test: passed"
