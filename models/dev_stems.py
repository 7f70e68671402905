"""The development stem model: "spec" [1, 4, 2048, 348] -> "masks" [1, 4, 4, 2048, 348] (stems vocals, bass,
drums, other; per stem the real and imaginary mask of each channel's spectrum).

The spectrum is split into bands (bass below 250 Hz, vocals from 250 Hz to 4 kHz, other above; drums
silent), except that the harmonics of the leading melody go to the vocals wherever they lie, so that a
melody's low fundamentals and its high partials are not cut away from it. The leading melody is, frame by
frame, the strongest fundamental from D3 to C7 by harmonic salience: the summed log magnitude at a
candidate's first eight harmonics, less what lies half way between them (which a fundamental an octave
lower would fill), smoothed over three frames, on a grid a fifth of a semitone fine; it must stand above a
floor and its own partial must be audible. The spectrum is normalised per frame before its logarithm, so the
split does not depend on the level. The masks are real, lie in 0..1 and sum to 1, so the stems add up to
the mix; a NaN or infinity in the spectrum leaves its frame to the bands.
"""

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant, finish

BINS = 2048
FRAMES = 348
BIN_HZ = 44100.0 / 4096.0
BASS_TOP_HZ, VOCALS_TOP_HZ = 250.0, 4000.0

HARMONICS = 8
HARMONIC_WEIGHTS = [1.0, 0.8, 0.65, 0.55, 0.5, 0.45, 0.4, 0.35]
BETWEEN_WEIGHT = 0.7     # share of the in-between magnitude taken off each harmonic's
LOWEST_PITCH, PITCH_STEP, CANDIDATES = 50.0, 0.2, 231  # D3 .. C7
LOG_SCALE = 100.0        # magnitudes relative to the frame's loudest bin, log(1 + 100 x)
SMOOTHING = 3            # frames of salience averaged
SALIENCE_FLOOR, FUNDAMENTAL_FLOOR = 6.0, 1.0
RAMP = 0.5               # presence rises from 0 to 1 over margins of -1/RAMP..+1/RAMP above both floors
# The melody's harmonics are taken up to the count, each within a width that grows with its number (vibrato,
# inharmonic partials) but never beyond 0.3 of the spacing, and held over HELD frames: an analysis window
# spans several hops, so around a change of note it holds the partials of both notes.
COMB_COUNT = 40
COMB_BASE_HZ, COMB_SPREAD, COMB_CAP = 2.5 * BIN_HZ, 0.05, 0.3
HELD = 7


def candidate_hertz():
    pitch = LOWEST_PITCH + PITCH_STEP * np.arange(CANDIDATES)
    return 440.0 * 2.0 ** ((pitch - 69.0) / 12.0)


def harmonic_bins(multiples):
    """[CANDIDATES, len(multiples)] bin of each multiple of each candidate; BINS (a zero row) past the last."""
    bins = np.rint(np.outer(candidate_hertz(), multiples) / BIN_HZ).astype(np.int64)
    bins[bins >= BINS] = BINS
    return bins


def level_nodes():
    """spec -> "level" [BINS, FRAMES]: log(1 + 100 m / the frame's largest m) of the two channels' magnitude m."""
    nodes = [
        h.make_node("Mul", ["spec", "spec"], ["power_planes"]),
        h.make_node("ReduceSum", ["power_planes", "axis_one"], ["power"], keepdims=0),  # [1, BINS, FRAMES]
        h.make_node("Sqrt", ["power"], ["magnitude"]),
        h.make_node("ReduceMax", ["magnitude"], ["frame_peak"], axes=[1], keepdims=1),
        h.make_node("Add", ["frame_peak", "tiny"], ["frame_scale"]),
        h.make_node("Div", ["magnitude", "frame_scale"], ["relative"]),
        h.make_node("Mul", ["relative", "log_scale"], ["scaled"]),
        h.make_node("Add", ["scaled", "one"], ["shifted"]),
        h.make_node("Log", ["shifted"], ["level_plane"]),
        h.make_node("Reshape", ["level_plane", "bins_frames"], ["level"]),
    ]
    initializers = [
        constant("axis_one", np.array([1], np.int64)),
        constant("tiny", np.array(1e-30, np.float32)),
        constant("log_scale", np.array(LOG_SCALE, np.float32)),
        constant("bins_frames", np.array([BINS, FRAMES], np.int64)),
    ]
    return nodes, initializers


def salience_nodes():
    """level -> "salience" [CANDIDATES, FRAMES] (smoothed over time) and "fundamental" [CANDIDATES, FRAMES]."""
    nodes = [
        # Each bin's level is the largest of its own and its neighbours', so a partial between two bins
        # counts in full.
        h.make_node("Reshape", ["level", "plane_shape"], ["level_4d"]),
        h.make_node("MaxPool", ["level_4d"], ["widened_4d"], kernel_shape=[3, 1], pads=[1, 0, 1, 0]),
        h.make_node("Reshape", ["widened_4d", "bins_frames"], ["widened"]),
        h.make_node("Concat", ["widened", "zero_row"], ["widened_padded"], axis=0),
        h.make_node("Gather", ["widened_padded", "harmonic_bins"], ["at_harmonics"], axis=0),
        h.make_node("Gather", ["widened_padded", "between_bins"], ["between"], axis=0),
        h.make_node("Mul", ["between", "between_weight"], ["between_weighted"]),
        h.make_node("Sub", ["at_harmonics", "between_weighted"], ["contrast"]),
        h.make_node("Mul", ["contrast", "harmonic_weights"], ["weighted"]),
        h.make_node("ReduceSum", ["weighted", "axis_one"], ["raw"], keepdims=1),  # [CANDIDATES, 1, FRAMES]
        h.make_node("Transpose", ["raw"], ["by_candidate"], perm=[1, 0, 2]),
        h.make_node("AveragePool", ["by_candidate"], ["smoothed"], kernel_shape=[SMOOTHING],
                    pads=[SMOOTHING // 2, SMOOTHING // 2], count_include_pad=0),
        h.make_node("Reshape", ["smoothed", "candidates_frames"], ["salience"]),
        # The fundamental's own level is read from the unwidened spectrum.
        h.make_node("Concat", ["level", "zero_row"], ["level_padded"], axis=0),
        h.make_node("Gather", ["level_padded", "fundamental_bins"], ["fundamental"], axis=0),
    ]
    initializers = [
        constant("plane_shape", np.array([1, 1, BINS, FRAMES], np.int64)),
        constant("zero_row", np.zeros((1, FRAMES), np.float32)),
        constant("harmonic_bins", harmonic_bins(np.arange(1, HARMONICS + 1))),
        constant("between_bins", harmonic_bins(np.arange(1, HARMONICS + 1) - 0.5)),
        constant("fundamental_bins", harmonic_bins(np.array([1.0]))[:, 0]),
        constant("between_weight", np.array(BETWEEN_WEIGHT, np.float32)),
        constant("harmonic_weights", np.array(HARMONIC_WEIGHTS, np.float32).reshape(1, HARMONICS, 1)),
        constant("candidates_frames", np.array([CANDIDATES, FRAMES], np.int64)),
    ]
    return nodes, initializers


def melody_nodes():
    """salience, fundamental -> "f0" [1, 1, FRAMES] (the strongest candidate) and "present" [1, 1, FRAMES]."""
    nodes = [
        h.make_node("ArgMax", ["salience"], ["best"], axis=0, keepdims=1),
        h.make_node("ReduceMax", ["salience"], ["best_salience"], axes=[0], keepdims=1),
        h.make_node("GatherElements", ["fundamental", "best"], ["best_fundamental"], axis=0),
        h.make_node("Gather", ["candidate_hertz", "best"], ["f0_row"], axis=0),
        h.make_node("Reshape", ["f0_row", "frame_row"], ["f0"]),
        h.make_node("Sub", ["best_salience", "salience_floor"], ["salience_margin"]),
        h.make_node("Sub", ["best_fundamental", "fundamental_floor"], ["fundamental_margin"]),
        h.make_node("Min", ["salience_margin", "fundamental_margin"], ["margin"]),
        h.make_node("Mul", ["margin", "ramp"], ["scaled_margin"]),
        h.make_node("Add", ["scaled_margin", "half"], ["shifted_margin"]),
        h.make_node("Clip", ["shifted_margin", "zero", "one"], ["present_row"]),
        h.make_node("Reshape", ["present_row", "frame_row"], ["present"]),
    ]
    initializers = [
        constant("candidate_hertz", candidate_hertz().astype(np.float32)),
        constant("frame_row", np.array([1, 1, FRAMES], np.int64)),
        constant("salience_floor", np.array(SALIENCE_FLOOR, np.float32)),
        constant("fundamental_floor", np.array(FUNDAMENTAL_FLOOR, np.float32)),
        constant("ramp", np.array(RAMP, np.float32)),
        constant("half", np.array(0.5, np.float32)),
    ]
    return nodes, initializers


def comb_nodes():
    """f0, present -> "melody" [1, BINS, FRAMES]: 1 near the melody's harmonics, 0 away, held over time."""
    nodes = [
        h.make_node("Div", ["bin_hertz", "f0"], ["ratio"]),
        h.make_node("Round", ["ratio"], ["rounded"]),
        h.make_node("Max", ["rounded", "one"], ["number"]),
        h.make_node("Mul", ["number", "f0"], ["harmonic"]),
        h.make_node("Sub", ["bin_hertz", "harmonic"], ["offset"]),
        h.make_node("Abs", ["offset"], ["distance"]),
        h.make_node("Mul", ["f0", "comb_spread"], ["spread_step"]),
        h.make_node("Mul", ["number", "spread_step"], ["spread"]),
        h.make_node("Max", ["spread", "comb_base"], ["wide"]),
        h.make_node("Mul", ["f0", "comb_cap"], ["cap"]),
        h.make_node("Min", ["wide", "cap"], ["width"]),
        h.make_node("Div", ["distance", "width"], ["q"]),
        h.make_node("Mul", ["q", "q"], ["q2"]),
        h.make_node("Mul", ["q2", "q2"], ["q4"]),
        h.make_node("Neg", ["q4"], ["minus_q4"]),
        h.make_node("Exp", ["minus_q4"], ["near"]),
        h.make_node("LessOrEqual", ["number", "comb_count"], ["counted_bool"]),
        h.make_node("Cast", ["counted_bool"], ["counted"], to=TP.FLOAT),
        h.make_node("Mul", ["near", "counted"], ["comb"]),
        h.make_node("Mul", ["comb", "present"], ["frame_claim"]),
        h.make_node("Reshape", ["frame_claim", "plane_shape"], ["frame_claim_4d"]),
        h.make_node("MaxPool", ["frame_claim_4d"], ["held_4d"], kernel_shape=[1, HELD],
                    pads=[0, HELD // 2, 0, HELD // 2]),
        h.make_node("Reshape", ["held_4d", "stem_shape"], ["held"]),
        h.make_node("IsNaN", ["held"], ["held_nan"]),
        h.make_node("Where", ["held_nan", "zero", "held"], ["melody"]),
    ]
    initializers = [
        constant("bin_hertz", (np.arange(BINS) * BIN_HZ).astype(np.float32).reshape(1, BINS, 1)),
        constant("comb_base", np.array(COMB_BASE_HZ, np.float32)),
        constant("comb_spread", np.array(COMB_SPREAD, np.float32)),
        constant("comb_cap", np.array(COMB_CAP, np.float32)),
        constant("comb_count", np.array(float(COMB_COUNT), np.float32)),
        constant("stem_shape", np.array([1, BINS, FRAMES], np.int64)),
    ]
    return nodes, initializers


def stem_model():
    nodes, initializers = [], []
    for part in (level_nodes, salience_nodes, melody_nodes, comb_nodes):
        more, extra = part()
        nodes += more
        initializers += extra
    hertz = np.arange(BINS) * BIN_HZ
    bands = {name: selected.astype(np.float32).reshape(1, BINS, 1) for name, selected in (
        ("bass_band", hertz < BASS_TOP_HZ), ("vocals_band", (hertz >= BASS_TOP_HZ) & (hertz < VOCALS_TOP_HZ)),
        ("other_band", hertz >= VOCALS_TOP_HZ))}
    nodes += [
        h.make_node("Sub", ["one", "melody"], ["not_melody"]),
        h.make_node("Mul", ["bass_band", "not_melody"], ["bass"]),
        h.make_node("Mul", ["other_band", "not_melody"], ["other"]),
        h.make_node("Mul", ["vocals_band", "not_melody"], ["vocals_band_rest"]),
        h.make_node("Add", ["melody", "vocals_band_rest"], ["vocals"]),
        h.make_node("ConstantOfShape", ["stem_shape"], ["drums"],
                    value=h.make_tensor("drums_value", TP.FLOAT, [1], [0.0])),
        h.make_node("Concat", ["vocals", "bass", "drums", "other"], ["stems"], axis=0),  # [4, BINS, FRAMES]
        h.make_node("Reshape", ["stems", "stem_plane_shape"], ["stem_planes"]),      # [1, 4, 1, BINS, FRAMES]
        h.make_node("ConstantOfShape", ["stem_plane_shape"], ["imaginary"],
                    value=h.make_tensor("imaginary_value", TP.FLOAT, [1], [0.0])),
        h.make_node("Concat", ["stem_planes", "imaginary", "stem_planes", "imaginary"], ["masks"], axis=2),
    ]
    initializers += [constant(name, band) for name, band in bands.items()] + [
        constant("one", np.array(1.0, np.float32)),
        constant("zero", np.array(0.0, np.float32)),
        constant("stem_plane_shape", np.array([1, 4, 1, BINS, FRAMES], np.int64)),
    ]
    return finish("stems", nodes,
                  [h.make_tensor_value_info("spec", TP.FLOAT, [1, 4, BINS, FRAMES])],
                  [h.make_tensor_value_info("masks", TP.FLOAT, [1, 4, 4, BINS, FRAMES])], initializers)
