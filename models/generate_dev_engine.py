#!/usr/bin/python3
"""Generates the development engine: small, deterministic ONNX models built from fixed signal-processing
weights (no training), laid out as an installed engine folder with its "engine.json" manifest.

    generate_dev_engine.py OUTPUT_FOLDER

Output:
    OUTPUT_FOLDER/engine.json, stems.onnx, note/c11.onnx             the default engine (C11 note model)
    OUTPUT_FOLDER/classic/engine.json, stems.onnx,
                  note/frontend.onnx, note/notes.onnx, note/operating.json   the classic note-model engine

The models are meaningful on synthesized audio: the stem model splits the spectrum into fixed bands
(bass below 250 Hz, vocals 250 Hz to 4 kHz, other above; drums silent), the classic pair and the C11 model
find sine tones at their pitch with onsets at their starts. Needs Debian's python3-onnx (1.12) and numpy.
"""

import hashlib
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto as TP
from onnx import helper as h
from onnx import numpy_helper as nh

OPSET = 13
SAMPLE_RATE = 22050


def constant(name, array):
    return nh.from_array(np.asarray(array), name)


def finish(graph_name, nodes, inputs, outputs, initializers):
    graph = h.make_graph(nodes, graph_name, inputs, outputs, initializers)
    model = h.make_model(graph, opset_imports=[h.make_opsetid("", OPSET)], producer_name="nurvo-dev-engine",
                         producer_version="1")
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


# ---------------------------------------------------------------------------------------------------------
# Stem model: "spec" [1, 4, 2048, 348] -> "masks" [1, 4, 4, 2048, 348], stems vocals, bass, drums, other.
# Real 0/1 band masks (imaginary parts 0) that sum to 1 over the stems, so the stems add up to the mix.

def stem_model():
    frequency = np.arange(2048) * 44100.0 / 4096.0
    band = np.zeros((1, 4, 4, 2048, 1), np.float32)
    bands = {0: (frequency >= 250) & (frequency < 4000), 1: frequency < 250, 3: frequency >= 4000}
    for stem, selected in bands.items():
        for channel in range(2):
            band[0, stem, 2 * channel, selected, 0] = 1.0
    nodes = [
        h.make_node("Shape", ["spec"], ["spec_shape"]),
        h.make_node("Gather", ["spec_shape", "frame_axis"], ["frames"], axis=0),
        h.make_node("Concat", ["leading_dims", "frames"], ["masks_shape"], axis=0),
        # Expand never multiplies the input, so a NaN in the spectrum cannot leak into the masks.
        h.make_node("Expand", ["band", "masks_shape"], ["masks"]),
    ]
    initializers = [
        constant("band", band),
        constant("frame_axis", np.array([3], np.int64)),
        constant("leading_dims", np.array([1, 4, 4, 2048], np.int64)),
    ]
    return finish("stems", nodes,
                  [h.make_tensor_value_info("spec", TP.FLOAT, [1, 4, 2048, 348])],
                  [h.make_tensor_value_info("masks", TP.FLOAT, [1, 4, 4, 2048, 348])], initializers)


# ---------------------------------------------------------------------------------------------------------
# Shared pitch logic. Both note models see, per frame, a level per third-of-a-semitone bin k (bin 3p + 1 is
# MIDI 21 + p). A semitone sounds where one of its three bins is a local maximum over pitch, lies no more
# than `relative_floor` below the loudest bin of its frame and above `absolute_floor`; its level relative to
# its own maximum over +-16 frames then crosses `edge_level` (half amplitude) at the tone's start and end,
# which centres onsets and offsets even where the analysis windows are long.

def gate_logit_nodes(prefix, level, frame_level, edge_level, relative_floor, absolute_floor, steepness):
    """level: [N, T, X] -> prefix + "gated" [N, T, X]: the smallest of the edge, frame and absolute logits
    (at most 10). frame_level [N, T, *] gives each frame's loudest value."""
    p = prefix
    nodes = [
        h.make_node("Transpose", [level], [p + "by_time"], perm=[0, 2, 1]),
        h.make_node("MaxPool", [p + "by_time"], [p + "time_max_t"], kernel_shape=[33], pads=[16, 16], strides=[1]),
        h.make_node("Transpose", [p + "time_max_t"], [p + "time_max"], perm=[0, 2, 1]),
        h.make_node("Sub", [level, p + "time_max"], [p + "relative"]),
        h.make_node("Sub", [p + "relative", p + "edge"], [p + "edge_distance"]),
        h.make_node("Mul", [p + "edge_distance", p + "steepness"], [p + "edge_logit"]),
        h.make_node("ReduceMax", [frame_level], [p + "frame_max"], axes=[2], keepdims=1),
        h.make_node("Sub", [level, p + "frame_max"], [p + "below_frame"]),
        h.make_node("Sub", [p + "below_frame", p + "relative_floor"], [p + "frame_distance"]),
        h.make_node("Mul", [p + "frame_distance", p + "steepness"], [p + "frame_logit"]),
        h.make_node("Sub", [level, p + "absolute_floor"], [p + "absolute_distance"]),
        h.make_node("Mul", [p + "absolute_distance", p + "steepness"], [p + "absolute_logit"]),
        h.make_node("Min", [p + "edge_logit", p + "frame_logit", p + "absolute_logit", p + "ten"], [p + "gated"]),
    ]
    initializers = [
        constant(p + "ten", np.array(10.0, np.float32)),
        constant(p + "edge", np.array(edge_level, np.float32)),
        constant(p + "steepness", np.array(steepness, np.float32)),
        constant(p + "relative_floor", np.array(relative_floor, np.float32)),
        constant(p + "absolute_floor", np.array(absolute_floor, np.float32)),
    ]
    return nodes, initializers


def pitch_logit_nodes(prefix, level, edge_level, relative_floor, absolute_floor, steepness):
    """level: [N, T, 264] -> prefix + "logit" [N, T, 88], positive where a tone sounds (steady value ~ 10)."""
    p = prefix
    gate_nodes, gate_initializers = gate_logit_nodes(p, level, level, edge_level, relative_floor,
                                                     absolute_floor, steepness)
    nodes = gate_nodes + [
        h.make_node("MaxPool", [level], [p + "pitch_max"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Equal", [level, p + "pitch_max"], [p + "is_peak_bool"]),
        h.make_node("Cast", [p + "is_peak_bool"], [p + "is_peak"], to=TP.FLOAT),
        # 0 at a peak, -20 elsewhere.
        h.make_node("Mul", [p + "is_peak", p + "twenty"], [p + "peak_scaled"]),
        h.make_node("Sub", [p + "peak_scaled", p + "twenty"], [p + "peak_logit"]),
        h.make_node("Add", [p + "gated", p + "peak_logit"], [p + "bin_logit"]),
        h.make_node("Reshape", [p + "bin_logit", p + "semitone_shape"], [p + "by_semitone"]),
        h.make_node("ReduceMax", [p + "by_semitone"], [p + "logit"], axes=[3], keepdims=0),
    ]
    initializers = gate_initializers + [
        constant(p + "twenty", np.array(20.0, np.float32)),
        constant(p + "semitone_shape", np.array([0, 0, 88, 3], np.int64)),
    ]
    return nodes, initializers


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
# C11 model: features [B, 27, 690, 264] -> "attack_logit", "held_logit", "end_logit", "offset" [B, 690, 88].
# It reads channel 1 (4096-point resolution, fundamental), whose values are (ln(amplitude + 1e-4) + 4.6) / 2.5.
# held_logit is positive while a tone sounds; attack_logit is +4 in the frame where held_logit turns
# positive and -4 elsewhere; offset places that crossing inside the frame; end_logit never peaks.

C11_FRAMES = 690
HALF_AMPLITUDE = math.log(0.5) / 2.5
# Below C3 the 4096-point bins are wider than the pitch grid: there the model rebuilds the FFT bin
# magnitudes from the interpolated band values and places each spectral peak from its two neighbours.
LOW_REGISTER_END = 48
LOW_SUB_BINS = 96
FFT_BIN_WIDTH = SAMPLE_RATE / 4096.0


def low_register_nodes(relative_floor, absolute_floor, steepness):
    """fundamental [B, T, 264] -> "low_logit" [B, T, 88]: per-pitch logits from the FFT-bin peaks below
    LOW_REGISTER_END (the other pitches are meaningless and masked by the caller)."""
    frequency = 440.0 * 2.0 ** ((21.0 + np.arange(LOW_SUB_BINS) // 3 + ((np.arange(LOW_SUB_BINS) % 3) - 1) / 3.0 - 69.0) / 12.0)
    fft_bins = np.arange(0, 64)
    interpolation = np.maximum(0.0, 1.0 - np.abs(fft_bins[None, :] * FFT_BIN_WIDTH - frequency[:, None]) / FFT_BIN_WIDTH)
    interpolation /= interpolation.sum(axis=1, keepdims=True)
    used = np.where(interpolation.sum(axis=0) > 0)[0]
    first_bin, last_bin = int(used[0]), int(used[-1])
    reconstruction = np.linalg.pinv(interpolation[:, first_bin:last_bin + 1])  # [J, 96]
    bin_index = np.arange(first_bin, last_bin + 1, dtype=np.float64)
    semitones = np.arange(88, dtype=np.float32) + 21.0
    nodes = [
        h.make_node("Slice", ["fundamental", "low_start", "low_end", "low_axis"], ["low_levels"]),
        # Band value = ln(magnitude + 1e-4) scaled: back to linear magnitudes, then to FFT bins.
        h.make_node("Mul", ["low_levels", "two_and_half"], ["low_scaled"]),
        h.make_node("Sub", ["low_scaled", "four_six"], ["low_log"]),
        h.make_node("Exp", ["low_log"], ["low_linear"]),
        h.make_node("MatMul", ["low_linear", "reconstruction"], ["bin_magnitude_raw"]),
        h.make_node("Relu", ["bin_magnitude_raw"], ["bin_magnitude"]),
        h.make_node("Pad", ["bin_magnitude", "neighbour_pads"], ["bin_padded"], mode="constant"),
        h.make_node("Slice", ["bin_padded", "left_start", "left_end", "low_axis"], ["bin_left"]),
        h.make_node("Slice", ["bin_padded", "right_start", "right_end", "low_axis"], ["bin_right"]),
        # Peak position inside the bin for a Hann window, from the larger neighbour n of the peak b:
        # r = n / b, shift = (2 r - 1) / (1 + r) towards n. (The lowest bin has no left neighbour.)
        h.make_node("Add", ["bin_magnitude", "tiny_magnitude"], ["bin_divisor"]),
        h.make_node("Max", ["bin_left", "bin_right"], ["bin_neighbour"]),
        h.make_node("Div", ["bin_neighbour", "bin_divisor"], ["neighbour_ratio"]),
        h.make_node("Mul", ["neighbour_ratio", "two"], ["neighbour_ratio_twice"]),
        h.make_node("Sub", ["neighbour_ratio_twice", "one_low"], ["shift_numerator"]),
        h.make_node("Add", ["neighbour_ratio", "one_low"], ["shift_denominator"]),
        h.make_node("Div", ["shift_numerator", "shift_denominator"], ["shift_size"]),
        h.make_node("GreaterOrEqual", ["bin_right", "bin_left"], ["shift_up"]),
        h.make_node("Neg", ["shift_size"], ["shift_size_down"]),
        h.make_node("Where", ["shift_up", "shift_size", "shift_size_down"], ["bin_shift"]),
        h.make_node("Add", ["bin_shift", "bin_index"], ["bin_position"]),
        h.make_node("Mul", ["bin_position", "bin_width"], ["peak_frequency_raw"]),
        h.make_node("Max", ["peak_frequency_raw", "lowest_frequency"], ["peak_frequency"]),
        h.make_node("Div", ["peak_frequency", "a4"], ["peak_ratio"]),
        h.make_node("Log", ["peak_ratio"], ["peak_log_ratio"]),
        h.make_node("Mul", ["peak_log_ratio", "semitones_per_neper"], ["peak_semitones"]),
        h.make_node("Add", ["peak_semitones", "sixty_nine"], ["peak_pitch"]),
        # Levels of the bins in the features' own units, for the same gates as the higher register.
        h.make_node("Add", ["bin_magnitude", "magnitude_floor"], ["bin_floored"]),
        h.make_node("Log", ["bin_floored"], ["bin_log"]),
        h.make_node("Add", ["bin_log", "four_six"], ["bin_shifted"]),
        h.make_node("Div", ["bin_shifted", "two_and_half"], ["bin_level"]),
    ]
    gate_nodes, gate_initializers = gate_logit_nodes("lb_", "bin_level", "fundamental", HALF_AMPLITUDE,
                                                     relative_floor, absolute_floor, steepness)
    nodes += gate_nodes + [
        h.make_node("MaxPool", ["bin_magnitude"], ["bin_max"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Equal", ["bin_magnitude", "bin_max"], ["bin_is_peak_bool"]),
        h.make_node("Cast", ["bin_is_peak_bool"], ["bin_is_peak"], to=TP.FLOAT),
        h.make_node("Mul", ["bin_is_peak", "twenty"], ["bin_peak_scaled"]),
        h.make_node("Sub", ["bin_peak_scaled", "twenty"], ["bin_peak_logit"]),
        h.make_node("Add", ["lb_gated", "bin_peak_logit"], ["bin_logit"]),
        # Each peak votes for the semitone nearest its pitch: [B, T, J, 1] against the 88 semitones.
        h.make_node("Unsqueeze", ["peak_pitch", "last_axis"], ["peak_pitch_column"]),
        h.make_node("Sub", ["peak_pitch_column", "semitones"], ["pitch_distance_signed"]),
        h.make_node("Abs", ["pitch_distance_signed"], ["pitch_distance"]),
        h.make_node("Sub", ["half", "pitch_distance"], ["pitch_margin"]),
        h.make_node("Mul", ["pitch_margin", "forty"], ["pitch_margin_scaled"]),
        h.make_node("Min", ["pitch_margin_scaled", "zero"], ["pitch_vote"]),
        h.make_node("Unsqueeze", ["bin_logit", "last_axis"], ["bin_logit_column"]),
        h.make_node("Add", ["bin_logit_column", "pitch_vote"], ["votes"]),
        h.make_node("ReduceMax", ["votes"], ["low_logit_raw"], axes=[2], keepdims=0),
        # While a window only partly covers a tone its spectrum is wider and the peak estimate wanders; a
        # morphological opening over 7 frames drops those short votes and keeps longer ones unchanged.
        h.make_node("Transpose", ["low_logit_raw"], ["low_by_time"], perm=[0, 2, 1]),
        h.make_node("Neg", ["low_by_time"], ["low_negated"]),
        h.make_node("MaxPool", ["low_negated"], ["low_eroded_negated"], kernel_shape=[7], pads=[3, 3], strides=[1]),
        h.make_node("Neg", ["low_eroded_negated"], ["low_eroded"]),
        h.make_node("MaxPool", ["low_eroded"], ["low_opened"], kernel_shape=[7], pads=[3, 3], strides=[1]),
        h.make_node("Transpose", ["low_opened"], ["low_logit"], perm=[0, 2, 1]),
    ]
    initializers = gate_initializers + [
        constant("low_start", np.array([0], np.int64)),
        constant("low_end", np.array([LOW_SUB_BINS], np.int64)),
        constant("low_axis", np.array([2], np.int64)),
        constant("two_and_half", np.array(2.5, np.float32)),
        constant("four_six", np.array(4.6, np.float32)),
        constant("reconstruction", reconstruction.T.astype(np.float32)),
        constant("neighbour_pads", np.array([0, 0, 1, 0, 0, 1], np.int64)),
        constant("left_start", np.array([0], np.int64)),
        constant("left_end", np.array([len(bin_index)], np.int64)),
        constant("right_start", np.array([2], np.int64)),
        constant("right_end", np.array([len(bin_index) + 2], np.int64)),
        constant("two", np.array(2.0, np.float32)),
        constant("one_low", np.array(1.0, np.float32)),
        constant("tiny_magnitude", np.array(1e-9, np.float32)),
        constant("bin_index", bin_index.astype(np.float32)),
        constant("bin_width", np.array(FFT_BIN_WIDTH, np.float32)),
        constant("lowest_frequency", np.array(1.0, np.float32)),
        constant("a4", np.array(440.0, np.float32)),
        constant("semitones_per_neper", np.array(12.0 / math.log(2.0), np.float32)),
        constant("sixty_nine", np.array(69.0, np.float32)),
        constant("magnitude_floor", np.array(1e-4, np.float32)),
        constant("twenty", np.array(20.0, np.float32)),
        constant("last_axis", np.array([3], np.int64)),
        constant("semitones", semitones),
        constant("half", np.array(0.5, np.float32)),
        constant("forty", np.array(40.0, np.float32)),
    ]
    return nodes, initializers


def c11_model():
    relative_floor = -math.log(16.0) / 2.5
    steepness = -10.0 / HALF_AMPLITUDE
    pitch_nodes, pitch_initializers = pitch_logit_nodes(
        "p_", "fundamental", edge_level=HALF_AMPLITUDE, relative_floor=relative_floor,
        absolute_floor=-0.3, steepness=steepness)
    low_nodes, low_initializers = low_register_nodes(relative_floor, -0.3, steepness)
    low_register = (np.arange(88) + 21 < LOW_REGISTER_END).astype(np.float32)
    nodes = [h.make_node("Gather", ["features", "fundamental_index"], ["fundamental"], axis=1)] + pitch_nodes \
        + low_nodes + [
        h.make_node("Mul", ["low_logit", "low_register"], ["low_part"]),
        h.make_node("Mul", ["p_logit", "high_register"], ["high_part"]),
        h.make_node("Add", ["low_part", "high_part"], ["pitch_logit"]),
        h.make_node("Identity", ["pitch_logit"], ["held_logit"]),
        h.make_node("Pad", ["pitch_logit", "previous_pads", "below_value"], ["held_shifted"], mode="constant"),
        h.make_node("Slice", ["held_shifted", "slice_start", "slice_end", "slice_axis"], ["held_previous"]),
        h.make_node("Neg", ["held_previous"], ["held_previous_negated"]),
        h.make_node("Min", ["pitch_logit", "held_previous_negated"], ["crossing_margin"]),
        h.make_node("Greater", ["crossing_margin", "zero"], ["is_crossing"]),
        h.make_node("Cast", ["is_crossing"], ["crossing"], to=TP.FLOAT),
        h.make_node("Mul", ["crossing", "eight"], ["crossing_scaled"]),
        h.make_node("Sub", ["crossing_scaled", "four"], ["attack_logit"]),
        # offset = the fraction of the way from frame t - 1 to frame t where held_logit crosses 0, minus 1.
        h.make_node("Sub", ["pitch_logit", "held_previous"], ["held_step"]),
        h.make_node("Max", ["held_step", "small"], ["held_step_positive"]),
        h.make_node("Div", ["held_previous_negated", "held_step_positive"], ["crossing_fraction"]),
        h.make_node("Clip", ["crossing_fraction", "zero", "one"], ["crossing_fraction_clipped"]),
        h.make_node("Sub", ["crossing_fraction_clipped", "one"], ["offset"]),
        h.make_node("Mul", ["pitch_logit", "zero"], ["held_zero"]),
        h.make_node("Add", ["held_zero", "end_value"], ["end_logit"]),
    ]
    initializers = pitch_initializers + low_initializers + [
        constant("fundamental_index", np.array(1, np.int64)),
        constant("low_register", low_register),
        constant("high_register", 1.0 - low_register),
        constant("previous_pads", np.array([0, 1, 0, 0, 0, 0], np.int64)),
        constant("below_value", np.array(-10.0, np.float32)),
        constant("slice_start", np.array([0], np.int64)),
        constant("slice_end", np.array([C11_FRAMES], np.int64)),
        constant("slice_axis", np.array([1], np.int64)),
        constant("zero", np.array(0.0, np.float32)),
        constant("one", np.array(1.0, np.float32)),
        constant("four", np.array(4.0, np.float32)),
        constant("eight", np.array(8.0, np.float32)),
        constant("small", np.array(1e-3, np.float32)),
        constant("end_value", np.array(-10.0, np.float32)),
    ]
    outputs = [h.make_tensor_value_info(name, TP.FLOAT, ["batch", C11_FRAMES, 88])
               for name in ("attack_logit", "held_logit", "end_logit", "offset")]
    return finish("c11", nodes,
                  [h.make_tensor_value_info("features", TP.FLOAT, ["batch", 27, C11_FRAMES, 264])],
                  outputs, initializers)


# ---------------------------------------------------------------------------------------------------------

OPERATING_POINT = '{\n  "onset_threshold": 0.5,\n  "frame_threshold": 0.5,\n  "min_frames": 4,\n  "energy_tolerance": 4\n}\n'


def write_atomically(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


def write_engine(folder, files):
    """files: list of (relative path, bytes, listed in the manifest)."""
    entries = []
    for relative, data, listed in files:
        write_atomically(os.path.join(folder, relative), data)
        if listed:
            entries.append({"path": relative, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    manifest = {"version": "dev-1", "files": entries}
    write_atomically(os.path.join(folder, "engine.json"), (json.dumps(manifest, indent=2) + "\n").encode())


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_dev_engine.py OUTPUT_FOLDER")
    out = sys.argv[1]
    stems = stem_model().SerializeToString()
    write_engine(os.path.join(out, "classic"), [
        ("stems.onnx", stems, True),
        ("note/frontend.onnx", classic_frontend().SerializeToString(), True),
        ("note/notes.onnx", classic_notes().SerializeToString(), True),
        ("note/operating.json", OPERATING_POINT.encode(), False),
    ])
    write_engine(out, [
        ("stems.onnx", stems, True),
        ("note/c11.onnx", c11_model().SerializeToString(), True),
    ])


if __name__ == "__main__":
    main()
