"""Lays out the development Engine 1.0 set beside the development engine.

    ENGINE/engine1/<name>                 the neutral set: every file of the set, flat (a "--note-model" folder)
"""

import os

from dev_engine1_acoustic import acoustic_models
from dev_onnx import write_atomically

SET_FOLDER = "engine1"


def neutral_files():
    """name -> bytes of every file of the neutral set."""
    files = {}
    for name, model in acoustic_models().items():
        files[name + ".onnx"] = model.SerializeToString()
    return files


def write_set(engine_folder):
    folder = os.path.join(engine_folder, SET_FOLDER)
    files = neutral_files()
    for name, data in sorted(files.items()):
        write_atomically(os.path.join(folder, name), data)
    return files
