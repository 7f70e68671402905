#!/usr/bin/env bash
# Removes what scripts/install.sh installed, and nothing else:
#   scripts/uninstall.sh [--models] [--user-data] [prefix]
# Without a prefix, the per-user install (~/.vst3/Nurvo.vst3, ~/.local/bin/nurvo-app, ~/.local/lib/nurvo);
# with one, the install into that prefix (PREFIX/lib/vst3/Nurvo.vst3, PREFIX/bin/nurvo-app, PREFIX/lib/nurvo).
# DESTDIR is honoured as install.sh honours it. Also removed: the notices in PREFIX/share/doc/nurvo, and the
# folders the install made that are left empty. Kept unless asked for:
#   --models     the Engine 1.0 set the install put into the models folder (the one install.sh chooses: the
#                user's, or for a staged or root install PREFIX/share's); other files there stay
#   --user-data  this user's settings, analysis cache, captures and logs ("Zorvane Sound/Nurvo" in the
#                settings, data and cache folders); downloaded models go only with --models as well
set -euo pipefail

usage() {
  echo "usage: scripts/uninstall.sh [--models] [--user-data] [prefix]" >&2
  exit 2
}
models=0
user_data=0
prefix=
for argument in "$@"; do
  case "$argument" in
    --models) models=1 ;;
    --user-data) user_data=1 ;;
    -*) usage ;;
    *) [[ -z "$prefix" ]] || usage; prefix=$argument ;;
  esac
done
if [[ -n "$prefix" ]]; then
  prefix=$(realpath -m "$prefix")
  vst3=$prefix/lib/vst3
else
  [[ "${HOME:-}" == /* ]] || { echo "uninstall: HOME names no folder" >&2; exit 1; }
  prefix=$HOME/.local
  vst3=$HOME/.vst3
fi
stage=
if [[ -n "${DESTDIR:-}" ]]; then
  stage=$(realpath -m "$DESTDIR")
fi
root=$stage$prefix
nurvo=$root/lib/nurvo
engine=$nurvo/engine
bundle=$stage$vst3/Nurvo.vst3

# The models folder as the install chose it (cmake/InstallPlaces.cmake).
if [[ -n "$stage" || $(id -u) -eq 0 ]]; then
  data=$root/share
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  data=$XDG_DATA_HOME
else
  data=$HOME/.local/share
fi
product_models="$data/Zorvane Sound/Nurvo/models"

removed=0
remove_file() { # a file or link of the install's, never a folder
  if [[ -L "$1" || -f "$1" ]]; then
    rm -f -- "$1"
    echo "Removed: $1"
    removed=$((removed + 1))
  fi
}
remove_empty_folders() { # each folder, deepest first, only when nothing is left in it
  for folder in "$@"; do
    if [[ -d "$folder" && ! -L "$folder" ]] && rmdir -- "$folder" 2>/dev/null; then
      echo "Removed: $folder/"
    fi
  done
}

# Read before the engine folder goes: the Engine 1.0 set it names.
set_files=()
if ((models)) && [[ -f "$engine/engine.json" ]]; then
  mapfile -t set_files < <(python3 - "$engine/engine.json" <<'PYTHON'
import json, re, sys
with open(sys.argv[1]) as manifest:
    engine = json.load(manifest)
for model in engine.get("singleModels") or []:
    digest, path = str(model.get("sha256", "")).lower(), str(model.get("path", ""))
    name = re.fullmatch(r"engine1/([a-z0-9_-][a-z0-9._-]*)", path)
    if re.fullmatch(r"[0-9a-f]{64}", digest) and name:
        print(digest + "/" + name.group(1))
if engine.get("singleSet"):
    print("set:" + str(engine["singleSet"]))
PYTHON
  )
fi

# The bundle is made afresh by every install, so all of it is the install's; a folder of that name without
# the plug-in's library in it is not touched.
if [[ -d "$bundle" && ! -L "$bundle" ]]; then
  if compgen -G "$bundle/Contents/*/Nurvo.so" >/dev/null; then
    rm -rf -- "$bundle"
    echo "Removed: $bundle/"
    removed=$((removed + 1))
  else
    echo "uninstall: $bundle holds no Nurvo plug-in; left as it is" >&2
  fi
fi
if [[ -L "$root/bin/nurvo-app" && "$(readlink "$root/bin/nurvo-app")" == "../lib/nurvo/nurvo-app" ]]; then
  remove_file "$root/bin/nurvo-app"
fi
for file in nurvo-worker libonnxruntime.so.1 engine.json stems.onnx note/c11.onnx; do
  remove_file "$engine/$file"
done
remove_file "$nurvo/nurvo-app"
remove_file "$root/share/doc/nurvo/THIRD-PARTY-NOTICES.txt"
# What an interrupted install left under a temporary name.
for folder in "$engine/note" "$engine" "$nurvo" "$root/share/doc/nurvo"; do
  [[ -d "$folder" ]] && find "$folder" -maxdepth 1 -name '.*.installing' -type f -print -delete | sed 's/^/Removed: /'
done
remove_empty_folders "$engine/note" "$engine" "$nurvo" "$root/share/doc/nurvo" "$root/share/doc"

if ((models)); then
  for entry in "${set_files[@]}"; do
    if [[ "$entry" == set:* ]]; then
      # The set folder the product gathers the set into: links to (or copies of) the files below.
      set_folder="$product_models/${entry#set:}"
      if [[ -d "$set_folder" && ! -L "$set_folder" ]]; then
        rm -rf -- "$set_folder"
        echo "Removed: $set_folder/"
      fi
      continue
    fi
    remove_file "$product_models/$entry"
    remove_empty_folders "$product_models/${entry%/*}"
  done
  remove_empty_folders "$product_models" "$data/Zorvane Sound/Nurvo" "$data/Zorvane Sound"
fi

if ((user_data)); then
  config=${XDG_CONFIG_HOME:-}
  [[ "$config" == /* ]] || config=$HOME/.config
  cache=${XDG_CACHE_HOME:-}
  [[ "$cache" == /* ]] || cache=$HOME/.cache
  user=${XDG_DATA_HOME:-}
  [[ "$user" == /* ]] || user=$HOME/.local/share
  for folder in "$config/Zorvane Sound/Nurvo" "$cache/Zorvane Sound/Nurvo"; do
    if [[ -d "$folder" && ! -L "$folder" ]]; then
      rm -rf -- "$folder"
      echo "Removed: $folder/"
    fi
  done
  # The data folder holds the models folder too, which stays unless --models asked for the set.
  if [[ -d "$user/Zorvane Sound/Nurvo" && ! -L "$user/Zorvane Sound/Nurvo" ]]; then
    for entry in "$user/Zorvane Sound/Nurvo"/* "$user/Zorvane Sound/Nurvo"/.[!.]*; do
      [[ -e "$entry" || -L "$entry" ]] || continue
      [[ "$entry" == "$user/Zorvane Sound/Nurvo/models" ]] && continue
      rm -rf -- "$entry"
      echo "Removed: $entry"
    done
  fi
  remove_empty_folders "$user/Zorvane Sound/Nurvo" "$config/Zorvane Sound" "$cache/Zorvane Sound" "$user/Zorvane Sound"
fi

if ((removed == 0)) && ((models + user_data == 0)); then
  echo "uninstall: no Nurvo install found in $root (plug-in folder $stage$vst3)" >&2
  exit 1
fi
echo "Nurvo is uninstalled from $root."
((models)) || echo "  The models stay in $product_models (scripts/uninstall.sh --models removes the set the install put there)."
((user_data)) || echo "  Your settings, captures and analysis cache stay (scripts/uninstall.sh --user-data removes them)."
