"""Lays out the development Engine 1.0 set beside the development engine.

    ENGINE/engine1/<name>                   the neutral set: all 65 files, flat (a "--note-model" folder)
    ENGINE/engine1-profiles/<profile>/      a forcing profile: links to the neutral files, except the files
                                            the profile changes (written there) or deletes (left out)
    ENGINE/models/<sha256>/<name>           the neutral set as a model store (hard links), found by digest
                                            when NURVO_MODELS_DIR points at ENGINE/models, so the default
                                            Single mode needs no download

The manifest entries (set_manifest) go into ENGINE/engine.json: "singleSet", the SHA-256 of the lines
"<name> <sha256>\\n" of all set files in name order, and "singleModels", one entry per file in name order.
"""

import hashlib
import os
import shutil

from dev_engine1_acoustic import acoustic_models
from dev_engine1_decisions import Selectors, decision_files
from dev_engine1_profiles import DELETE, profiles
from dev_onnx import write_atomically

SET_FOLDER = "engine1"
PROFILES_FOLDER = "engine1-profiles"
STORE_FOLDER = "models"
SET_SIZE = 65


def neutral_files():
    """name -> bytes or a Selectors table, for every file of the neutral set."""
    files = {name + ".onnx": model.SerializeToString() for name, model in acoustic_models().items()}
    files.update(decision_files())
    files["selectors.bin"] = Selectors()
    assert len(files) == SET_SIZE
    return files


def digest(content):
    return content.sha256() if isinstance(content, Selectors) else hashlib.sha256(content).hexdigest()


def size(content):
    return content.size if isinstance(content, Selectors) else len(content)


def write_file(path, content):
    if isinstance(content, Selectors):
        content.write(path)
    else:
        write_atomically(path, content)


def fresh_folder(path):
    """An empty folder at path: what an earlier generation left there goes."""
    if os.path.lexists(path):
        shutil.rmtree(path)
    os.makedirs(path)


def replace_with_link(target, path, hard):
    temporary = path + ".tmp"
    if os.path.lexists(temporary):
        os.remove(temporary)
    if hard:
        os.link(target, temporary)
    else:
        os.symlink(target, temporary)
    os.replace(temporary, path)


def write_set(engine_folder):
    """Writes the neutral set, its model store and the profiles; returns the manifest fields."""
    files = neutral_files()
    digests = {name: digest(content) for name, content in files.items()}

    set_folder = os.path.join(engine_folder, SET_FOLDER)
    os.makedirs(set_folder, exist_ok=True)
    for name in os.listdir(set_folder):
        if name not in files:
            os.remove(os.path.join(set_folder, name))
    for name, content in sorted(files.items()):
        write_file(os.path.join(set_folder, name), content)

    store = os.path.join(engine_folder, STORE_FOLDER)
    fresh_folder(store)
    for name in sorted(files):
        folder = os.path.join(store, digests[name])
        os.makedirs(folder, exist_ok=True)
        replace_with_link(os.path.join(set_folder, name), os.path.join(folder, name), hard=True)

    profiles_folder = os.path.join(engine_folder, PROFILES_FOLDER)
    fresh_folder(profiles_folder)
    for profile, changes in profiles().items():
        unknown = set(changes) - set(files)
        assert not unknown, "profile %s changes files outside the set: %s" % (profile, unknown)
        folder = os.path.join(profiles_folder, profile)
        os.makedirs(folder)
        for name in sorted(files):
            if name in changes:
                if changes[name] is not DELETE:
                    write_file(os.path.join(folder, name), changes[name])
            else:
                replace_with_link(os.path.join("..", "..", SET_FOLDER, name), os.path.join(folder, name), hard=False)

    return set_manifest(files, digests)


def set_manifest(files, digests):
    lines = "".join("%s %s\n" % (name, digests[name]) for name in sorted(files))
    entries = [{"path": SET_FOLDER + "/" + name, "size": size(files[name]), "sha256": digests[name]}
               for name in sorted(files)]
    return {"singleSet": hashlib.sha256(lines.encode()).hexdigest(), "singleModels": entries}
