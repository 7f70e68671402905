#!/usr/bin/env bash
# The install's models step (cmake/InstallModels.cmake) on its own, in scratch folders: which models folder a
# per-user, a staged and a system install fill; that a second run keeps every correct file as it is and
# replaces damaged copies; and that a symbolic link on the way stops it before it writes anything.
#   InstallModelsTest.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
step=$here/../../../../cmake/InstallModels.cmake
manifest=$build/dev-engine/engine.json
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-install-models-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install models test: $*" >&2; exit 1; }
log=$scratch/step.log

# shellcheck source=plain_user.sh
source "$here/plain_user.sh"
place() { # <install prefix> [environment...]
  local prefix=$1
  shift
  "${plain_user[@]}" env -u DESTDIR -u XDG_DATA_HOME "$@" cmake -DNURVO_DEV_ENGINE_DIR="$build/dev-engine" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -P "$step" >"$log" 2>&1
}
holds_the_set() { "$here/models_hold_the_set.py" "$manifest" "$1"; }

# Where the set goes: (install prefix, environment, models folder). A relative XDG_DATA_HOME counts as unset,
# as it does for the product; a staged install (DESTDIR) fills its prefix's machine folder inside the stage.
while IFS='|' read -r prefix environment expected; do
  # shellcheck disable=SC2086 # a list of assignments
  place "$prefix" $environment || fail "($environment) the step failed: $(cat "$log")"
  holds_the_set "$expected" || fail "($environment) the set is not in $expected"
done <<EOF
$scratch/p|HOME=$scratch/h1 XDG_DATA_HOME=$scratch/xdg|$scratch/xdg/Zorvane Sound/Nurvo/models
$scratch/p|HOME=$scratch/h2|$scratch/h2/.local/share/Zorvane Sound/Nurvo/models
$scratch/p|HOME=$scratch/h3 XDG_DATA_HOME=relative/data|$scratch/h3/.local/share/Zorvane Sound/Nurvo/models
/usr|HOME=$scratch/h4 DESTDIR=$scratch/stage|$scratch/stage/usr/share/Zorvane Sound/Nurvo/models
EOF
[[ ! -e "$scratch/h1" && ! -e "$scratch/h4" ]] || fail "the step wrote into a home folder it had no use for"
# The folders it made in a user's data folder are that user's alone; the machine's are every user's to read.
for folder in "$scratch/xdg/Zorvane Sound" "$scratch/xdg/Zorvane Sound/Nurvo/models"; do
  [[ "$(stat -c %a "$folder")" == 700 ]] || fail "$folder is not private: $(stat -c %a "$folder")"
done
[[ "$(stat -c %a "$scratch/stage/usr/share/Zorvane Sound/Nurvo/models")" == 755 ]] ||
  fail "the machine's models folder is not readable by every user"
! place "$scratch/p" HOME=relative || fail "the step found a models folder without an absolute home"

# Root installing into /usr/local fills the machine folder: tried as the namespace's root, with a scratch
# file system over /usr/local/share, so the machine's own folder stays untouched.
if [[ -d /usr/local/share ]] && unshare --mount --map-root-user true 2>/dev/null; then
  unshare --mount --map-root-user bash -c 'mount -t tmpfs machine /usr/local/share &&
      env -u DESTDIR HOME="$1/h5" cmake -DNURVO_DEV_ENGINE_DIR="$2/dev-engine" -DCMAKE_INSTALL_PREFIX=/usr/local \
        -P "$3" >"$1/machine.log" 2>&1 && "$4" "$5" "/usr/local/share/Zorvane Sound/Nurvo/models"' \
    root "$scratch" "$build" "$step" "$here/models_hold_the_set.py" "$manifest" ||
    fail "root's install into /usr/local did not fill the machine models folder: $(cat "$scratch/machine.log")"
  [[ ! -e "$scratch/h5" ]] || fail "root's system install wrote into its home folder"
  # Root installing into another prefix puts the set into that prefix's share folder, where the program and
  # the bundle installed there look, and says so.
  unshare --mount --map-root-user env -u DESTDIR -u XDG_DATA_HOME HOME="$scratch/h6" \
    cmake -DNURVO_DEV_ENGINE_DIR="$build/dev-engine" -DCMAKE_INSTALL_PREFIX="$scratch/opt/nurvo" -P "$step" \
    >"$log" 2>&1 || fail "root's install into another prefix failed: $(cat "$log")"
  holds_the_set "$scratch/opt/nurvo/share/Zorvane Sound/Nurvo/models" ||
    fail "root's install into another prefix did not fill its share folder: $(cat "$log")"
  [[ ! -e "$scratch/h6" ]] || fail "root's install into another prefix wrote into its home folder"
  grep -qF "Nurvo models found: by $scratch/opt/nurvo/bin/nurvo-app and the bundle in $scratch/opt/nurvo/lib/vst3" "$log" ||
    fail "root's install into another prefix did not say where its models are found: $(cat "$log")"
else
  echo "install models test: no mount namespace here; the system install's folder is not tried" >&2
fi

# Run again, the step keeps every correct file as it is (same inode, same time) and removes what an
# interrupted run left; a damaged or cut-off copy is replaced, and nothing else changes.
models="$scratch/xdg/Zorvane Sound/Nurvo/models"
again() { place "$scratch/p" HOME="$scratch/h1" XDG_DATA_HOME="$scratch/xdg"; }
listing() { find "$models" "$@" -printf '%i %T@ %s %y %p\n' | sort -k5; }
mapfile -t small < <(find "$models" -type f -size -2k | sort | head -3)
files_before=$(listing -type f)
leftover="$(dirname "${small[0]}")/.$(basename "${small[0]}").0123456789abcdef.installing"
echo cut >"$leftover"
again || fail "a second run failed: $(cat "$log")"
[[ ! -e "$leftover" ]] || fail "an interrupted run's temporary file was kept"
[[ "$(listing -type f)" == "$files_before" ]] || fail "a second run changed what was correct"
size=$(stat -c %s "${small[0]}")
head -c "$size" /dev/zero | tr '\0' 'x' >"${small[0]}"
truncate -s 1 "${small[1]}"
again || fail "the step failed on damaged copies: $(cat "$log")"
holds_the_set "$models" || fail "the damaged copies were not replaced"
grep -qF "Replacing a damaged copy: ${small[0]}" "$log" || fail "the replaced copy was not reported"
others() { grep -vF -e " ${small[0]}" -e " ${small[1]}"; }
[[ "$(listing -type f | others)" == "$(others <<<"$files_before")" ]] || fail "replacing two copies touched other files"
[[ -z "$(find "$models" -name '.*')" ]] || fail "temporary files were left: $(find "$models" -name '.*')"

# A symbolic link in place of a model, of its digest folder or of a product folder: the step fails naming it,
# writes nothing (a missing model stays missing) and leaves what the link points at alone.
echo mine >"$scratch/victim"
mkdir "$scratch/victim-folder"
missing=${small[2]}
while IFS='|' read -r linked pointed; do
  rm "$missing"
  mv "$linked" "$scratch/moved"
  ln -s "$pointed" "$linked"
  ! again || fail "the step wrote through the link at $linked"
  grep -qF "$linked is a symbolic link" "$log" || fail "the link at $linked was not named: $(cat "$log")"
  [[ ! -e "$missing" && "$(cat "$scratch/victim")" == mine && -z "$(ls -A "$scratch/victim-folder")" ]] ||
    fail "the refused step wrote something (link at $linked)"
  rm "$linked"
  mv "$scratch/moved" "$linked"
  again || fail "the step failed once the link was gone: $(cat "$log")"
done <<EOF
${small[0]}|$scratch/victim
$(dirname "${small[1]}")|$scratch/victim-folder
$scratch/xdg/Zorvane Sound|$scratch/victim-folder
EOF
holds_the_set "$models" || fail "the set is not whole after the refusals"

# A product folder found only under the maker's earlier spelling ("ZorvaneSound") moves over as it is: the
# same files (inodes) in the new place, and the earlier folder gone.
moved=$scratch/moved-data
mkdir -p "$moved/ZorvaneSound"
cp -a "$scratch/xdg/Zorvane Sound/Nurvo" "$moved/ZorvaneSound/Nurvo"
inodes() { find "$1" -type f -printf '%i %P\n' | sort; }
earlier=$(inodes "$moved/ZorvaneSound/Nurvo")
place "$scratch/p" HOME="$scratch/h1" XDG_DATA_HOME="$moved" || fail "the step failed on an earlier folder: $(cat "$log")"
[[ ! -e "$moved/ZorvaneSound" ]] || fail "the earlier folder was left: $(ls -R "$moved/ZorvaneSound")"
[[ "$(inodes "$moved/Zorvane Sound/Nurvo")" == "$earlier" ]] || fail "the earlier folder's files were not moved as they were"
echo "install models test: passed"
