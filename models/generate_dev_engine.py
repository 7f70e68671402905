#!/usr/bin/python3
"""Generates the development engine: small, deterministic ONNX models built from fixed signal-processing
weights and the committed weights of the note network trained here, laid out as an installed engine folder
with its "engine.json" manifest.

    generate_dev_engine.py OUTPUT_FOLDER [--tone-map | --stem-net]

The note models hear through the note network trained here (tone_net.py, models/training/README.md);
--tone-map: through the tone map's rules instead (tone_map.py), for comparisons; the build never passes it.
--stem-net: the stem model asks the stem network trained here whether the melody tracker's claim is the
melody's (stem_net.py), for comparisons; the build never passes it.

Output:
    OUTPUT_FOLDER/engine.json, stems.onnx, note/c11.onnx             the default engine (C11 note model)
    OUTPUT_FOLDER/classic/engine.json, stems.onnx,
                  note/frontend.onnx, note/notes.onnx, note/operating.json   the classic note-model engine
    OUTPUT_FOLDER/engine1/, engine1-profiles/, models/              the development Engine 1.0 set, its
                                                                     forcing profiles and model store
    OUTPUT_FOLDER/dev-engine.stamp                                   written last, for the build

The models are meaningful on synthesized audio: the stem model splits the spectrum into bands (bass below
250 Hz, vocals 250 Hz to 4 kHz, other above; drums silent) but keeps the leading melody's harmonics whole
with the vocals (dev_stems.py), the classic pair and the C11 model find sine tones at their pitch with onsets
at their starts. Needs Debian's python3-onnx (1.12) and numpy.
"""

import hashlib
import json
import math
import os
import sys

sys.dont_write_bytecode = True  # the generator runs from the source tree: leave no caches there

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_engine1 import write_set
from dev_onnx import SAMPLE_RATE, constant, finish, pitch_logit_nodes, write_atomically
from dev_stems import stem_model
import stem_net
import tone_net
from tone_map import C11_FRAMES


def bin_frequencies(count):
    pitch = 21.0 + (np.arange(count) - 1.0) / 3.0
    return 440.0 * 2.0 ** ((pitch - 69.0) / 12.0)


# ---------------------------------------------------------------------------------------------------------
# Classic front end: "audio" [1, 43844] -> "hcqt" [1, 172, 264, 8] (dB per bin, harmonics 0.5, 1, 2 ... 7).
# A constant-Q bank of Hann-windowed sinusoid kernels evaluated exactly at each bin's frequency, so a tone
# peaks on its own bin at every pitch, then one Gather stacks the harmonics.

WINDOW = 43844
FRAMES = 172
KERNEL = 4096
FLOOR_DB = -120.0
HARMONIC_SHIFTS = [-36, 0, 36, 57, 72, 84, 93, 101]


def classic_frontend():
    q = 1.0 / (2.0 ** (1.0 / 36.0) - 1.0)
    count = 1
    while bin_frequencies(count + 1)[-1] < 0.95 * SAMPLE_RATE / 2:
        count += 1
    frequencies = bin_frequencies(count)
    weights = np.zeros((2 * count, 1, KERNEL), np.float64)
    n = np.arange(KERNEL) - KERNEL / 2
    for k, f in enumerate(frequencies):
        length = min(int(math.ceil(q * SAMPLE_RATE / f)), KERNEL)
        window = np.zeros(KERNEL)
        start = (KERNEL - length) // 2
        window[start:start + length] = 0.5 - 0.5 * np.cos(2 * np.pi * (np.arange(length) + 0.5) / length)
        window /= window.sum()
        phase = 2 * np.pi * f * n / SAMPLE_RATE
        weights[k, 0] = window * np.cos(phase)
        weights[count + k, 0] = window * np.sin(phase)
    below = 36
    above = 264 + max(HARMONIC_SHIFTS) - count
    index = np.zeros((264, 8), np.int64)
    for k in range(264):
        for i, shift in enumerate(HARMONIC_SHIFTS):
            index[k, i] = min(max(k + shift + below, 0), below + count + above - 1)
    nodes = [
        h.make_node("Reshape", ["audio", "audio_shape"], ["audio_3d"]),
        h.make_node("Pad", ["audio_3d", "audio_pads"], ["audio_padded"], mode="reflect"),
        h.make_node("Conv", ["audio_padded", "kernels"], ["responses"], strides=[256]),
        h.make_node("Mul", ["responses", "responses"], ["squares"]),
        h.make_node("Reshape", ["squares", "split_shape"], ["squares_split"]),
        h.make_node("ReduceSum", ["squares_split", "part_axis"], ["power"], keepdims=0),
        h.make_node("Add", ["power", "tiny"], ["power_floored"]),
        h.make_node("Log", ["power_floored"], ["log_power"]),
        h.make_node("Mul", ["log_power", "db_per_neper"], ["level_by_bin"]),
        h.make_node("Transpose", ["level_by_bin"], ["level"], perm=[0, 2, 1]),
        h.make_node("Pad", ["level", "bin_pads", "floor_db"], ["level_padded"], mode="constant"),
        h.make_node("Gather", ["level_padded", "harmonic_index"], ["hcqt"], axis=2),
    ]
    initializers = [
        constant("audio_shape", np.array([1, 1, WINDOW], np.int64)),
        constant("audio_pads", np.array([0, 0, KERNEL // 2, 0, 0, KERNEL // 2], np.int64)),
        constant("kernels", weights.astype(np.float32)),
        constant("split_shape", np.array([1, 2, count, FRAMES], np.int64)),
        constant("part_axis", np.array([1], np.int64)),
        constant("tiny", np.array(1e-12, np.float32)),
        constant("db_per_neper", np.array(10.0 / math.log(10.0), np.float32)),
        constant("bin_pads", np.array([0, 0, below, 0, 0, above], np.int64)),
        constant("floor_db", np.array(FLOOR_DB, np.float32)),
        constant("harmonic_index", index),
    ]
    return finish("frontend", nodes,
                  [h.make_tensor_value_info("audio", TP.FLOAT, [1, WINDOW])],
                  [h.make_tensor_value_info("hcqt", TP.FLOAT, [1, FRAMES, 264, 8])], initializers)


# Classic notes: "hcqt" [1, 172, 264, 8] -> "note", "onset" [1, 172, 88].
def classic_notes():
    pitch_nodes, pitch_initializers = pitch_logit_nodes(
        "p_", "fundamental", edge_level=-6.0, relative_floor=-24.0, absolute_floor=-70.0, steepness=1.0)
    nodes = [h.make_node("Gather", ["hcqt", "fundamental_index"], ["fundamental"], axis=3)] + pitch_nodes + [
        h.make_node("Sigmoid", ["p_logit"], ["note"]),
        # onset = tanh(6 * max(0, note[t] - note[t - 1])): largest in the frame where the note rises the most.
        h.make_node("Pad", ["note", "previous_pads"], ["note_shifted"], mode="constant"),
        h.make_node("Slice", ["note_shifted", "slice_start", "slice_end", "slice_axis"], ["note_previous"]),
        h.make_node("Sub", ["note", "note_previous"], ["note_rise"]),
        h.make_node("Relu", ["note_rise"], ["note_rise_positive"]),
        h.make_node("Mul", ["note_rise_positive", "six"], ["onset_scaled"]),
        h.make_node("Tanh", ["onset_scaled"], ["onset"]),
    ]
    initializers = pitch_initializers + [
        constant("fundamental_index", np.array(1, np.int64)),
        constant("previous_pads", np.array([0, 1, 0, 0, 0, 0], np.int64)),
        constant("slice_start", np.array([0], np.int64)),
        constant("slice_end", np.array([FRAMES], np.int64)),
        constant("slice_axis", np.array([1], np.int64)),
        constant("six", np.array(6.0, np.float32)),
    ]
    return finish("notes", nodes,
                  [h.make_tensor_value_info("hcqt", TP.FLOAT, [1, FRAMES, 264, 8])],
                  [h.make_tensor_value_info("note", TP.FLOAT, [1, FRAMES, 88]),
                   h.make_tensor_value_info("onset", TP.FLOAT, [1, FRAMES, 88])], initializers)


# ---------------------------------------------------------------------------------------------------------
# C11 model: features [B, 27, 690, 264] -> "attack_logit", "held_logit", "end_logit", "offset" [B, 690, 88]
# through tone_net.hearing_nodes, ungraded: the network's onset logit (with --tone-map, the tone map's +4 in the
# frame where held_logit turns positive, -4 elsewhere).

def c11_model():
    nodes, initializers = tone_net.hearing_nodes("features")
    outputs = [h.make_tensor_value_info(name, TP.FLOAT, ["batch", C11_FRAMES, 88])
               for name in ("attack_logit", "held_logit", "end_logit", "offset")]
    return finish("c11", nodes,
                  [h.make_tensor_value_info("features", TP.FLOAT, ["batch", 27, C11_FRAMES, 264])],
                  outputs, initializers)


# ---------------------------------------------------------------------------------------------------------

STAMP = "dev-engine.stamp"
OPERATING_POINT = '{\n  "onset_threshold": 0.5,\n  "frame_threshold": 0.5,\n  "min_frames": 4,\n  "energy_tolerance": 4\n}\n'


def write_engine(folder, files, more=None):
    """files: list of (relative path, bytes, listed in the manifest); more: further manifest fields."""
    entries = []
    for relative, data, listed in files:
        write_atomically(os.path.join(folder, relative), data)
        if listed:
            entries.append({"path": relative, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    manifest = {"version": "dev-1", "files": entries}
    manifest.update(more or {})
    write_atomically(os.path.join(folder, "engine.json"), (json.dumps(manifest, indent=2) + "\n").encode())


def main():
    arguments = sys.argv[1:]
    if "--tone-map" in arguments and "--stem-net" in arguments:
        # Only the stem model the note network hears through asks the stem network: with the tone map's stems
        # --stem-net would be left out without a word, and a comparison would measure the wrong engine.
        sys.exit("usage: generate_dev_engine.py OUTPUT_FOLDER [--tone-map | --stem-net]\n"
                 "--stem-net works on the note network's stem model and cannot go with --tone-map")
    tone_net.LEARNED = "--tone-map" not in arguments
    stem_net.USED = "--stem-net" in arguments
    arguments = [a for a in arguments if a not in ("--tone-map", "--stem-net")]
    if len(arguments) != 1:
        sys.exit("usage: generate_dev_engine.py OUTPUT_FOLDER [--tone-map | --stem-net]")
    out = arguments[0]
    # The classic note model hears by rules whatever the C11 model hears through: its stems are the tone map's.
    write_engine(os.path.join(out, "classic"), [
        ("stems.onnx", stem_model(False).SerializeToString(), True),
        ("note/frontend.onnx", classic_frontend().SerializeToString(), True),
        ("note/notes.onnx", classic_notes().SerializeToString(), True),
        ("note/operating.json", OPERATING_POINT.encode(), False),
    ])
    engine1 = write_set(out)
    write_engine(out, [
        ("stems.onnx", stem_model(tone_net.LEARNED).SerializeToString(), True),
        ("note/c11.onnx", c11_model().SerializeToString(), True),
    ], engine1)
    # Written last: the build's record that every file above is in place.
    write_atomically(os.path.join(out, STAMP), b"")


if __name__ == "__main__":
    main()
