"""The tone map: the development C11 model's fixed signal processing, as a node builder that the C11 model
and the development Engine 1.0 acoustic models share.

Input: the harmonic features [B, 27, 690, 264]. It reads channel 1 (4096-point resolution, fundamental),
whose values are (ln(amplitude + 1e-4) + 4.6) / 2.5. Outputs [B, 690, 88]: held_logit is positive while a
tone sounds; attack_logit peaks in the frame where held_logit turns positive; offset places that crossing
inside the frame (-1 to 0); end_logit never peaks.
"""

import math

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import SAMPLE_RATE, constant, gate_logit_nodes, pitch_logit_nodes
from tone_holds import bridge_nodes, fresh_level_nodes, quick_rise_nodes
from tone_onsets import early_onset_nodes

C11_FRAMES = 690
HALF_AMPLITUDE = math.log(0.5) / 2.5
# A tone starts and ends where its level crosses half of its nearby maximum: there the long window centres a
# sharp attack on its frame. (A lower edge hears a slow, bowed attack sooner but every sharp one early.)
EDGE_LEVEL = HALF_AMPLITUDE
# A tone keeps sounding while it stays within 20 dB of its level over the last 186 ms.
FADE_LEVEL = -20.0 / (2.5 * 20.0 / math.log(10.0))
# The shortest note, in frames (128 ms): shorter stretches are flickers.
SHORTEST_FRAMES = 11
# Below C3 the 4096-point bins are wider than the pitch grid: there the model rebuilds the FFT bin
# magnitudes from the interpolated band values and places each spectral peak from its two neighbours.
LOW_REGISTER_END = 48
LOW_SUB_BINS = 96
FFT_BIN_WIDTH = SAMPLE_RATE / 4096.0
LOW_UNUSED = -40.0


def least_squares_inverse(matrix):
    """The pseudo-inverse (A^T A)^-1 A^T of a matrix of full column rank, by Cholesky on the normal equations
    written out here: a library solver's result would depend on the machine's LAPACK in its last bits, and the
    generated files must be the same everywhere."""
    a = np.asarray(matrix, np.float64)
    columns = a.shape[1]
    normal = [[math.fsum(a[:, i] * a[:, j]) for j in range(columns)] for i in range(columns)]
    lower = [[0.0] * columns for _ in range(columns)]
    for i in range(columns):
        for j in range(i + 1):
            rest = normal[i][j] - math.fsum(lower[i][k] * lower[j][k] for k in range(j))
            lower[i][j] = math.sqrt(rest) if i == j else rest / lower[j][j]
    inverse = np.zeros((columns, a.shape[0]))
    for row in range(a.shape[0]):
        # Solve (L L^T) x = a[row] by forward and back substitution.
        y = [0.0] * columns
        for i in range(columns):
            y[i] = (float(a[row, i]) - math.fsum(lower[i][k] * y[k] for k in range(i))) / lower[i][i]
        x = [0.0] * columns
        for i in reversed(range(columns)):
            x[i] = (y[i] - math.fsum(lower[k][i] * x[k] for k in range(i + 1, columns))) / lower[i][i]
        inverse[:, row] = x
    return inverse


def low_register_nodes(relative_floor, absolute_floor, steepness):
    """fundamental [B, T, 264] -> "low_logit" [B, T, 88]: per-pitch logits from the FFT-bin peaks below
    LOW_REGISTER_END (the other pitches are masked by the caller; they hold LOW_UNUSED, so that their masked
    value is -0, which leaves the higher register's logit as it is)."""
    frequency = 440.0 * 2.0 ** ((21.0 + np.arange(LOW_SUB_BINS) // 3 + ((np.arange(LOW_SUB_BINS) % 3) - 1) / 3.0 - 69.0) / 12.0)
    fft_bins = np.arange(0, 64)
    interpolation = np.maximum(0.0, 1.0 - np.abs(fft_bins[None, :] * FFT_BIN_WIDTH - frequency[:, None]) / FFT_BIN_WIDTH)
    interpolation /= interpolation.sum(axis=1, keepdims=True)
    used = np.where(interpolation.sum(axis=0) > 0)[0]
    first_bin, last_bin = int(used[0]), int(used[-1])
    reconstruction = least_squares_inverse(interpolation[:, first_bin:last_bin + 1])  # [J, 96]
    bin_index = np.arange(first_bin, last_bin + 1, dtype=np.float64)
    # Only the keys of the low register are voted for: the vote tensor [B, keys, T, J] is the model's largest.
    low_keys = LOW_REGISTER_END - 21
    semitones = np.arange(low_keys, dtype=np.float32) + 21.0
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
    gate_nodes, gate_initializers = gate_logit_nodes("lb_", "bin_level", "fundamental", EDGE_LEVEL,
                                                     relative_floor, absolute_floor, steepness, FADE_LEVEL)
    nodes += gate_nodes + [
        h.make_node("MaxPool", ["bin_magnitude"], ["bin_max"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Equal", ["bin_magnitude", "bin_max"], ["bin_is_peak_bool"]),
        h.make_node("Cast", ["bin_is_peak_bool"], ["bin_is_peak"], to=TP.FLOAT),
        h.make_node("Mul", ["bin_is_peak", "twenty"], ["bin_peak_scaled"]),
        h.make_node("Sub", ["bin_peak_scaled", "twenty"], ["bin_peak_logit"]),
        h.make_node("Add", ["lb_gated", "bin_peak_logit"], ["bin_logit"]),
        # Each peak votes for the semitone nearest its pitch: [B, 1, T, J] against the semitones [keys, 1, 1],
        # semitones outermost, so that every operation on the votes [B, keys, T, J] runs along whole planes of
        # frames and bins (with the semitones innermost it ran along rows of 27), and their maximum over the
        # bins is by time already.
        h.make_node("Unsqueeze", ["peak_pitch", "key_plane_axis"], ["peak_pitch_plane"]),
        h.make_node("Sub", ["peak_pitch_plane", "semitones"], ["pitch_distance_signed"]),
        h.make_node("Abs", ["pitch_distance_signed"], ["pitch_distance"]),
        h.make_node("Sub", ["half", "pitch_distance"], ["pitch_margin"]),
        h.make_node("Mul", ["pitch_margin", "forty"], ["pitch_margin_scaled"]),
        h.make_node("Min", ["pitch_margin_scaled", "zero"], ["pitch_vote"]),
        h.make_node("Unsqueeze", ["bin_logit", "key_plane_axis"], ["bin_logit_plane"]),
        h.make_node("Add", ["bin_logit_plane", "pitch_vote"], ["votes"]),
        # While a window only partly covers a tone its spectrum is wider and the peak estimate wanders; a
        # morphological opening over 7 frames drops those short votes and keeps longer ones unchanged.
        h.make_node("ReduceMax", ["votes"], ["low_by_time"], axes=[3], keepdims=0),
        h.make_node("Neg", ["low_by_time"], ["low_negated"]),
        h.make_node("MaxPool", ["low_negated"], ["low_eroded_negated"], kernel_shape=[7], pads=[3, 3], strides=[1]),
        h.make_node("Neg", ["low_eroded_negated"], ["low_eroded"]),
        h.make_node("MaxPool", ["low_eroded"], ["low_opened"], kernel_shape=[7], pads=[3, 3], strides=[1]),
        h.make_node("Transpose", ["low_opened"], ["low_logit_keys"], perm=[0, 2, 1]),
        h.make_node("Pad", ["low_logit_keys", "low_unused_pads", "low_unused"], ["low_logit"], mode="constant"),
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
        constant("key_plane_axis", np.array([1], np.int64)),
        constant("semitones", semitones.reshape(-1, 1, 1)),
        constant("half", np.array(0.5, np.float32)),
        constant("forty", np.array(40.0, np.float32)),
        constant("low_unused_pads", np.array([0, 0, 0, 0, 0, 88 - low_keys], np.int64)),
        constant("low_unused", np.array(LOW_UNUSED, np.float32)),
    ]
    return nodes, initializers



# The features keep the input's level, so the models bring every tile to one reference level themselves: the
# band magnitudes are recovered from the features, scaled so that the tile's loudest fundamental band has the
# magnitude of a -6 dBFS sine's (feature level 1.47), and turned back into features. The gain is capped, so a
# tile of silence far below any music is not raised into tones.
REFERENCE_LEVEL = 1.47
MOST_GAIN = 1.0e3
FEATURE_FLOOR = 1.0e-4
# Raised to the reference level, steady noise (hiss, hum, a room's air) would read as tones, so the steady
# floor of each band is taken away first: the quietest mean over NOISE_WINDOW frames (372 ms) in the tile,
# frames of digital silence left out, then the lowest of these within NOISE_REACH bins (20 semitones) either
# side, so that a tone held through the whole tile is not taken for noise (its neighbours fall silent between
# partials) while a noise spectrum's slope is. What lies less than NOISE_MARGIN_DB above it is noise: a band of
# white or pink noise exceeds its floor by at most about 21.5 dB in a tile.
NOISE_WINDOW = 32
NOISE_REACH = 60
NOISE_MARGIN_DB = 22.0
SOUNDING = 1.0e-7


def level_magnitude(level):
    return math.exp(level * 2.5 - 4.6) - FEATURE_FLOOR


def magnitude_nodes(p, level, magnitude):
    """Feature levels -> the magnitudes behind them (none below 0), with p's constants "two_and_half",
    "four_six" and "floor"."""
    return [
        h.make_node("Mul", [level, p + "two_and_half"], [p + "scaled"]),
        h.make_node("Sub", [p + "scaled", p + "four_six"], [p + "log"]),
        h.make_node("Exp", [p + "log"], [p + "floored"]),
        h.make_node("Sub", [p + "floored", p + "floor"], [p + "signed"]),
        h.make_node("Relu", [p + "signed"], [magnitude]),
    ]


def level_nodes(p, magnitude, target):
    """Magnitudes -> feature levels (the inverse of magnitude_nodes)."""
    return [
        h.make_node("Add", [magnitude, p + "floor"], [p + "normalised_floored"]),
        h.make_node("Log", [p + "normalised_floored"], [p + "normalised_log"]),
        h.make_node("Add", [p + "normalised_log", p + "four_six"], [p + "normalised_shifted"]),
        h.make_node("Div", [p + "normalised_shifted", p + "two_and_half"], [target]),
    ]


def normalised_nodes(source, channel, target):
    """source [B, 27, 690, 264] -> target [B, 690, 264]: feature channel `channel` less its steady noise, at
    the reference level."""
    p = target + "_"
    nodes = [
        h.make_node("Gather", [source, p + "channel"], [p + "level"], axis=1),
    ] + magnitude_nodes(p, p + "level", p + "raw_magnitude") + [
        # The steady floor of each bin [B, 1, 264]: windows that reach a frame of digital silence (the padding
        # after the end of the audio) are left out. The windows run down the frames of the magnitudes as one
        # plane [B, 1, 690, 264]: the same means, in the same order, as along the rows of their transpose, with
        # no transpose of the whole channel.
        h.make_node("Unsqueeze", [p + "raw_magnitude", p + "plane_axis"], [p + "plane"]),
        h.make_node("AveragePool", [p + "plane"], [p + "steady"], kernel_shape=[NOISE_WINDOW, 1], strides=[1, 1]),
        h.make_node("ReduceMax", [p + "plane"], [p + "frame_loudest"], axes=[3], keepdims=1),
        h.make_node("Neg", [p + "frame_loudest"], [p + "frame_negated"]),
        h.make_node("MaxPool", [p + "frame_negated"], [p + "window_quietest_negated"],
                    kernel_shape=[NOISE_WINDOW, 1], strides=[1, 1]),
        h.make_node("Greater", [p + "window_quietest_negated", p + "sounding"], [p + "window_silent"]),
        h.make_node("Where", [p + "window_silent", p + "far", p + "steady"], [p + "steady_sounding"]),
        # The floor negated [B, 1, 264]: the largest negated mean of each bin, first over stretches of
        # NOISE_WINDOW frames, then over those (the runtime's reduction down the frames of a plane is several
        # times slower than a pool and one over a few rows).
        h.make_node("Neg", [p + "steady_sounding"], [p + "steady_negated"]),
        h.make_node("MaxPool", [p + "steady_negated"], [p + "stretch_floor_negated"], kernel_shape=[NOISE_WINDOW, 1],
                    strides=[NOISE_WINDOW, 1], ceil_mode=1),
        h.make_node("ReduceMax", [p + "stretch_floor_negated"], [p + "bin_floor_negated"], axes=[2], keepdims=0),
        h.make_node("MaxPool", [p + "bin_floor_negated"], [p + "noise_negated"], kernel_shape=[2 * NOISE_REACH + 1],
                    pads=[NOISE_REACH, NOISE_REACH], strides=[1]),
        h.make_node("Mul", [p + "noise_negated", p + "margin"], [p + "noise_margin_negated"]),
        # Magnitudes less the floor with its margin: in a tile of noise alone nothing is left.
        h.make_node("Add", [p + "raw_magnitude", p + "noise_margin_negated"], [p + "clean_signed"]),
        h.make_node("Relu", [p + "clean_signed"], [p + "magnitude"]),
        h.make_node("ReduceMax", [p + "magnitude"], [p + "loudest"], axes=[1, 2], keepdims=1),
        h.make_node("Max", [p + "loudest", p + "least_loudest"], [p + "loudest_capped"]),
        h.make_node("Div", [p + "reference", p + "loudest_capped"], [p + "gain"]),
        h.make_node("Mul", [p + "magnitude", p + "gain"], [p + "normalised"]),
    ] + level_nodes(p, p + "normalised", target)
    reference = level_magnitude(REFERENCE_LEVEL)
    initializers = [
        constant(p + "channel", np.array(channel, np.int64)),
        constant(p + "plane_axis", np.array([1], np.int64)),
        constant(p + "two_and_half", np.array(2.5, np.float32)),
        constant(p + "four_six", np.array(4.6, np.float32)),
        constant(p + "floor", np.array(FEATURE_FLOOR, np.float32)),
        constant(p + "reference", np.array(reference, np.float32)),
        constant(p + "least_loudest", np.array(reference / MOST_GAIN, np.float32)),
        constant(p + "margin", np.array(10.0 ** (NOISE_MARGIN_DB / 20.0), np.float32)),
        constant(p + "sounding", np.array(-SOUNDING, np.float32)),
        constant(p + "far", np.array(1.0e6, np.float32)),
    ]
    return nodes, initializers


# A harmonic tone sounds on every multiple of its fundamental, and the fundamental band of each multiple
# reads like a tone of its own. A key is heard only when no key a prime ratio m below it (the octave, the
# twelfth, 5 and 7) is loud enough to be its fundamental: the lower key's magnitude must stay below
# OVERTONE_RATIO[m] times the key's own. Composite ratios follow through their factors (the fourth partial's
# half is the second), so a note two or three octaves above another stays heard. The fundamental of a rich
# tone may lie well below its strongest partials, hence the low ratios; a real note an octave or a twelfth
# above a louder one is lost.
OVERTONE_RATIO = {2: 0.1, 3: 0.1, 5: 0.3, 7: 0.4}
OVERTONE_FLOOR = 10.0 ** -3.5  # magnitudes below -70 dB of the reference count as silence
OVERTONE_STEEPNESS = 14.4  # logit per neper of margin
LOWEST_KEY_PAD = 36


def ratio_keys(ratio):
    """The keys below a key at which a tone has that key as its partial number ratio: both keys when the ratio
    falls between two, so that a tone bent away from its key (vibrato) keeps its fundamental in view."""
    semitones = 12.0 * math.log2(ratio)
    below = math.floor(semitones)
    if 0.25 < semitones - below < 0.75:
        return [below, below + 1]
    return [int(round(semitones))]


def overtone_steps():
    """(ratio, least ratio, keys below), as ratio_keys places them."""
    return [(ratio, least, keys) for ratio, least in OVERTONE_RATIO.items() for keys in ratio_keys(ratio)]


def overtone_nodes(magnitude, low_logit, target):
    """magnitude [B, 690, 264] (at the reference level), low_logit [B, 690, 88] (low_register_nodes) -> target
    [B, 690, 88]: a logit that is positive where no key below is the key's fundamental (at most 10)."""
    p = target + "_"
    nodes = [
        # Each key's loudest bin first: adding the floor and the logarithm keep the order of the values, so
        # the logarithm of the maximum is the maximum of the logarithms, at a third of the work.
        h.make_node("Reshape", [magnitude, p + "key_shape"], [p + "bins"]),
        h.make_node("ReduceMax", [p + "bins"], [p + "key_magnitude"], axes=[3], keepdims=0),
        h.make_node("Add", [p + "key_magnitude", p + "floor"], [p + "floored"]),
        h.make_node("Log", [p + "floored"], [p + "key"]),
        # Only a key louder than both neighbours can be a fundamental: a low tone's long window spreads its
        # energy over several keys, which must not all count.
        h.make_node("MaxPool", [p + "key"], [p + "key_max"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Equal", [p + "key", p + "key_max"], [p + "is_peak"]),
        h.make_node("Where", [p + "is_peak", p + "key", p + "silence"], [p + "peak_high"]),
        # Below C3 a bin is wider than a key, so the loudest key of a low tone is often its neighbour: there the
        # key the FFT-bin peak places is the fundamental, with the level of its loudest neighbour.
        h.make_node("Greater", [low_logit, p + "zero"], [p + "low_sounds"]),
        h.make_node("Where", [p + "low_sounds", p + "key_max", p + "silence"], [p + "peak_low"]),
        h.make_node("Where", [p + "low_keys", p + "peak_low", p + "peak_high"], [p + "peak"]),
        h.make_node("Pad", [p + "peak", p + "pads", p + "silence"], [p + "padded"], mode="constant"),
    ]
    initializers = [
        constant(p + "zero", np.array(0.0, np.float32)),
        constant(p + "low_keys", np.arange(88) + 21 < LOW_REGISTER_END),
        constant(p + "floor", np.array(level_magnitude(REFERENCE_LEVEL) * OVERTONE_FLOOR, np.float32)),
        constant(p + "key_shape", np.array([0, 0, 88, 3], np.int64)),
        constant(p + "pads", np.array([0, 0, LOWEST_KEY_PAD, 0, 0, 0], np.int64)),
        constant(p + "silence", np.array(-40.0, np.float32)),
        constant(p + "key_axis", np.array([2], np.int64)),
        constant(p + "ten", np.array(10.0, np.float32)),
        constant(p + "steepness", np.array(OVERTONE_STEEPNESS, np.float32)),
    ]
    margins = []
    for ratio, least, keys in overtone_steps():
        q = "%s%d_%d_" % (p, ratio, keys)
        nodes += [
            h.make_node("Slice", [p + "padded", q + "start", q + "end", p + "key_axis"], [q + "lower"]),
            h.make_node("Sub", [p + "key", q + "lower"], [q + "above"]),
            h.make_node("Add", [q + "above", q + "least"], [q + "margin"]),
        ]
        initializers += [
            constant(q + "start", np.array([LOWEST_KEY_PAD - keys], np.int64)),
            constant(q + "end", np.array([LOWEST_KEY_PAD - keys + 88], np.int64)),
            constant(q + "least", np.array(math.log(least), np.float32)),
        ]
        margins.append(q + "margin")
    nodes += [
        h.make_node("Min", margins, [p + "margin"]),
        h.make_node("Mul", [p + "margin", p + "steepness"], [p + "scaled"]),
        h.make_node("Min", [p + "scaled", p + "ten"], [target]),
    ]
    return nodes, initializers


# A note struck again while it still sounds shows no gap in the long window, but the 1024-point fundamental
# rises sharply: a rise of REATTACK_RISE (in feature units) over the quietest of the REATTACK_SPAN frames
# before, at a key that has been sounding for a while, starts a new note. Neighbouring keys count
# together, so that vibrato moving a tone across a key boundary is no rise.
REATTACK_RISE = math.log(10.0 ** (12.0 / 20.0)) / 2.5
REATTACK_SPAN = 5
# A fresh note's crossing comes a few frames before its short-window rise ends: only a key that has sounded
# for this many frames can be struck again.
REATTACK_SOUNDING = 12
REATTACK_KEYS = 2
REATTACK_COVERED_MARGIN = math.log(10.0 ** (2.0 / 20.0)) / 2.5


def short_key_nodes(source, key, near):
    """source [B, 27, 690, 264] -> key [B, 690, 88]: each key's loudest 1024-point fundamental bin at the
    reference level; near [B, 88, 690]: the loudest of the key and its two neighbours, by time (vibrato that
    moves a tone across a key boundary keeps its level)."""
    p = key + "_"
    level_nodes, level_initializers = normalised_nodes(source, 9, p + "level")
    nodes = level_nodes + [
        h.make_node("Reshape", [p + "level", p + "key_shape"], [p + "bins"]),
        h.make_node("ReduceMax", [p + "bins"], [key], axes=[3], keepdims=0),
        h.make_node("MaxPool", [key], [p + "near"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Transpose", [p + "near"], [near], perm=[0, 2, 1]),
    ]
    return nodes, level_initializers + [constant(p + "key_shape", np.array([0, 0, 88, 3], np.int64))]


def reattack_nodes(short_key, short_near, together, held, target):
    """short_key [B, 690, 88], short_near [B, 88, 690] (short_key_nodes), together [B, 1, 690] (a chord's
    tones dipping at once, bridge_nodes), held [B, 690, 88] logits -> target [B, 690, 88] bool: frames where a
    sounding key is struck again."""
    assert REATTACK_SOUNDING >= REATTACK_SPAN
    p = target + "_"
    key, by_time = short_key, short_near
    quick_nodes, quick_initializers = quick_rise_nodes(by_time, p + "quick")
    fresh_nodes, fresh_initializers = fresh_level_nodes(by_time, p + "fresh")
    nodes = [
        # The quietest of the frames t - SPAN .. t - 1, and whether the key sounded through all of them.
        h.make_node("Neg", [by_time], [p + "negated"]),
        h.make_node("Pad", [p + "negated", p + "past_pads", p + "nothing"], [p + "negated_padded"], mode="constant"),
        h.make_node("MaxPool", [p + "negated_padded"], [p + "past_negated"], kernel_shape=[REATTACK_SPAN],
                    strides=[1]),
        h.make_node("Slice", [p + "past_negated", p + "first", p + "frames", p + "time_axis"], [p + "past_cut"]),
        h.make_node("Neg", [p + "past_cut"], [p + "past_quietest"]),
        h.make_node("Sub", [by_time, p + "past_quietest"], [p + "rise"]),
        # One frame per rise: where it is largest over 5 frames.
        h.make_node("MaxPool", [p + "rise"], [p + "rise_max"], kernel_shape=[5], pads=[2, 2], strides=[1]),
        h.make_node("Equal", [p + "rise", p + "rise_max"], [p + "rise_peak"]),
        h.make_node("Greater", [p + "rise", p + "least_rise"], [p + "rise_enough"]),
        h.make_node("And", [p + "rise_peak", p + "rise_enough"], [p + "rise_sharp"]),
    ] + quick_nodes + fresh_nodes + [
        h.make_node("Or", [p + "quick", together], [p + "stroke"]),
        h.make_node("And", [p + "stroke", p + "fresh"], [p + "fresh_stroke"]),
        h.make_node("And", [p + "rise_sharp", p + "fresh_stroke"], [p + "rise_candidate"]),
        # A neighbour's note starting louder in the key's wide short-window band is no new stroke of the key.
        h.make_node("MaxPool", [key], [p + "around"], kernel_shape=[2 * REATTACK_KEYS + 1],
                    pads=[REATTACK_KEYS, REATTACK_KEYS], strides=[1]),
        h.make_node("Add", [key, p + "covered_margin"], [p + "key_uncovered"]),
        h.make_node("LessOrEqual", [p + "around", p + "key_uncovered"], [p + "own_band"]),
        h.make_node("Transpose", [p + "own_band"], [p + "own_band_by_time"], perm=[0, 2, 1]),
        h.make_node("And", [p + "rise_candidate", p + "own_band_by_time"], [p + "rise_time"]),
        h.make_node("Transpose", [held], [p + "held_by_time"], perm=[0, 2, 1]),
        h.make_node("Neg", [p + "held_by_time"], [p + "held_negated"]),
        # Before the tile nothing sounded.
        h.make_node("Pad", [p + "held_negated", p + "sounding_pads", p + "silent"], [p + "held_padded"],
                    mode="constant"),
        h.make_node("MaxPool", [p + "held_padded"], [p + "held_past_negated"],
                    kernel_shape=[REATTACK_SOUNDING + 1], strides=[1]),
        h.make_node("Less", [p + "held_past_negated", p + "zero"], [p + "sounding"]),
        h.make_node("And", [p + "rise_time", p + "sounding"], [p + "rise_while_sounding"]),
        # A stroke starts a note only where the key sounds on long enough to be one (as long as the
        # shortest stretch the tone map keeps): a swell of vibrato just before the key falls silent is none.
        h.make_node("MaxPool", [p + "held_negated"], [p + "held_ahead_negated"],
                    kernel_shape=[SHORTEST_FRAMES], pads=[0, SHORTEST_FRAMES - 1], strides=[1]),
        h.make_node("Less", [p + "held_ahead_negated", p + "zero"], [p + "lasting"]),
        h.make_node("And", [p + "rise_while_sounding", p + "lasting"], [p + "by_time_result"]),
        h.make_node("Transpose", [p + "by_time_result"], [target], perm=[0, 2, 1]),
    ]
    initializers = quick_initializers + fresh_initializers + [
        constant(p + "first", np.array([0], np.int64)),
        constant(p + "frames", np.array([C11_FRAMES], np.int64)),
        constant(p + "time_axis", np.array([2], np.int64)),
        constant(p + "least_rise", np.array(REATTACK_RISE, np.float32)),
        constant(p + "covered_margin", np.array(REATTACK_COVERED_MARGIN, np.float32)),
        constant(p + "past_pads", np.array([0, 0, REATTACK_SPAN, 0, 0, 0], np.int64)),
        constant(p + "sounding_pads", np.array([0, 0, REATTACK_SOUNDING, 0, 0, 0], np.int64)),
        constant(p + "nothing", np.array(-1.0e9, np.float32)),
        constant(p + "silent", np.array(10.0, np.float32)),
        constant(p + "zero", np.array(0.0, np.float32)),
    ]
    return nodes, initializers


# Engine 1.0's development models grade the attack by loudness, so that the decoding thresholds 0.2, 0.6, 0.9
# and 0.99 separate loud from quiet tones: the attack logit is clip(6 (L - 0.55), -3, 8) in the crossing frame,
# L the key's loudest feature level over that frame and the next 7, measured from the loudest key within
# GRADED_NEARBY frames (0.5 s) either side, which counts as the reference level 1.47; -6 elsewhere
# (probability 0.0025, so only onsets pass the 0.02 test of the onset candidates). So a tone 20 dB or more
# below the loudest one nearby is quiet (L 0.55), one within 6 dB of it loud (L 1.2).
GRADED_LEVEL = 0.55
GRADED_SLOPE = 6.0
GRADED_LOWEST = -3.0
GRADED_HIGHEST = 8.0
GRADED_BASELINE = -6.0
GRADED_AHEAD = 8
GRADED_NEARBY = 43


def attack_nodes(graded, key_level=None):
    """"fundamental" [B, 690, 264] (normalised) and "is_onset" [B, 690, 88] -> "attack_logit": graded by
    loudness (Engine 1.0) or +4 / -4 (the C11 model). key_level: the name of each key's loudest normalised
    fundamental bin [B, 690, 88], where the graph has it already (then "fundamental" is not read)."""
    if graded:
        nodes = [] if key_level else [
            h.make_node("Reshape", ["fundamental", "key_shape"], ["key_bins"]),
            h.make_node("ReduceMax", ["key_bins"], ["key_level"], axes=[3], keepdims=0),
        ]
        key_level = key_level or "key_level"
        # The time windows run down the frames of [B, 1, 690, keys] planes: no transposes.
        nodes += [
            h.make_node("Unsqueeze", [key_level, "graded_plane_axis"], ["key_level_plane"]),
            h.make_node("MaxPool", ["key_level_plane"], ["key_ahead_plane"], kernel_shape=[GRADED_AHEAD, 1],
                        pads=[0, 0, GRADED_AHEAD - 1, 0], strides=[1, 1]),
            h.make_node("Squeeze", ["key_ahead_plane", "graded_plane_axis"], ["key_ahead"]),
            # Loud and quiet are measured against the loudest key nearby in time: a quiet phrase between loud
            # ones is no quieter to the ear once it plays alone.
            h.make_node("ReduceMax", ["key_level_plane"], ["frame_loudest_plane"], axes=[3], keepdims=1),
            h.make_node("MaxPool", ["frame_loudest_plane"], ["nearby_loudest_plane"],
                        kernel_shape=[2 * GRADED_NEARBY + 1, 1], pads=[GRADED_NEARBY, 0, GRADED_NEARBY, 0],
                        strides=[1, 1]),
            h.make_node("Squeeze", ["nearby_loudest_plane", "graded_plane_axis"], ["nearby_loudest"]),
            h.make_node("Sub", ["key_ahead", "nearby_loudest"], ["key_below_loudest"]),
            h.make_node("Add", ["key_below_loudest", "graded_reference"], ["key_graded"]),
            h.make_node("Sub", ["key_graded", "graded_level"], ["attack_excess"]),
            h.make_node("Mul", ["attack_excess", "graded_slope"], ["attack_excess_scaled"]),
            h.make_node("Clip", ["attack_excess_scaled", "graded_lowest", "graded_highest"], ["attack_peak"]),
            h.make_node("Where", ["is_onset", "attack_peak", "graded_baseline"], ["attack_logit"]),
        ]
        initializers = [
            constant("key_shape", np.array([0, 0, 88, 3], np.int64)),
            constant("graded_plane_axis", np.array([1], np.int64)),
            constant("graded_level", np.array(GRADED_LEVEL, np.float32)),
            constant("graded_reference", np.array(REFERENCE_LEVEL, np.float32)),
            constant("graded_slope", np.array(GRADED_SLOPE, np.float32)),
            constant("graded_lowest", np.array(GRADED_LOWEST, np.float32)),
            constant("graded_highest", np.array(GRADED_HIGHEST, np.float32)),
            constant("graded_baseline", np.array(GRADED_BASELINE, np.float32)),
        ]
    else:
        nodes = [
            h.make_node("Cast", ["is_onset"], ["crossing"], to=TP.FLOAT),
            h.make_node("Mul", ["crossing", "eight"], ["crossing_scaled"]),
            h.make_node("Sub", ["crossing_scaled", "four"], ["attack_logit"]),
        ]
        initializers = [
            constant("four", np.array(4.0, np.float32)),
            constant("eight", np.array(8.0, np.float32)),
        ]
    return nodes, initializers


def tone_map_nodes(source, graded=False):
    """source [B, 27, 690, 264] -> "attack_logit", "held_logit", "end_logit", "offset" [B, 690, 88].
    Ungraded, the attack logit is +4 in the crossing frame and -4 elsewhere (the C11 model)."""
    relative_floor = -math.log(16.0) / 2.5
    steepness = -10.0 / HALF_AMPLITUDE
    pitch_nodes, pitch_initializers = pitch_logit_nodes(
        "p_", "fundamental", edge_level=EDGE_LEVEL, relative_floor=relative_floor,
        absolute_floor=-0.3, steepness=steepness, fade_level=FADE_LEVEL)
    low_nodes, low_initializers = low_register_nodes(relative_floor, -0.3, steepness)
    low_register = (np.arange(88) + 21 < LOW_REGISTER_END).astype(np.float32)
    attack, attack_initializers = attack_nodes(graded)
    level_nodes, level_initializers = normalised_nodes(source, 1, "fundamental")
    short, short_initializers = short_key_nodes(source, "short_key", "short_near")
    bridge, bridge_initializers = bridge_nodes("opened_logit", "short_near", "pitch_logit")
    reattack, reattack_initializers = reattack_nodes("short_key", "short_near", "pitch_logit_together",
                                                     "pitch_logit", "is_reattack")
    overtone, overtone_initializers = overtone_nodes("fundamental_normalised", "low_logit", "overtone_logit")
    early, early_initializers = early_onset_nodes("pitch_logit", "short_key", "fundamental", "p_is_peak",
                                                  "sounding_logit")
    nodes = level_nodes + low_nodes + overtone + pitch_nodes + [
        h.make_node("Mul", ["low_logit", "low_register"], ["low_part"]),
        h.make_node("Mul", ["p_logit", "high_register"], ["high_part"]),
        h.make_node("Add", ["low_part", "high_part"], ["register_logit"]),
        h.make_node("Min", ["register_logit", "overtone_logit"], ["heard_logit"]),
        # Shorter than SHORTEST_FRAMES is a flicker (a glide passing a key, the thump of a pluck), not a
        # note: a morphological opening over time drops it and leaves longer stretches as they are.
        h.make_node("Transpose", ["heard_logit"], ["heard_by_time"], perm=[0, 2, 1]),
        h.make_node("Neg", ["heard_by_time"], ["heard_negated"]),
        h.make_node("MaxPool", ["heard_negated"], ["heard_eroded_negated"], kernel_shape=[SHORTEST_FRAMES],
                    pads=[SHORTEST_FRAMES // 2, SHORTEST_FRAMES // 2], strides=[1]),
        h.make_node("Neg", ["heard_eroded_negated"], ["heard_eroded"]),
        h.make_node("MaxPool", ["heard_eroded"], ["heard_opened"], kernel_shape=[SHORTEST_FRAMES],
                    pads=[SHORTEST_FRAMES // 2, SHORTEST_FRAMES // 2], strides=[1]),
        h.make_node("Transpose", ["heard_opened"], ["opened_logit"], perm=[0, 2, 1]),
    ] + short + bridge + reattack + early + [
        h.make_node("Identity", ["sounding_logit"], ["held_logit"]),
        # The previous frame's value: one frame in front, the last one off.
        h.make_node("Pad", ["sounding_logit", "previous_pads", "below_value"], ["held_previous"], mode="constant"),
        h.make_node("Neg", ["held_previous"], ["held_previous_negated"]),
        h.make_node("Min", ["sounding_logit", "held_previous_negated"], ["crossing_margin"]),
        h.make_node("Greater", ["crossing_margin", "zero"], ["is_crossing"]),
        h.make_node("Or", ["is_crossing", "is_reattack"], ["is_onset"]),
    ] + attack + [
        # offset = the fraction of the way from frame t - 1 to frame t where held_logit crosses 0, minus 1.
        h.make_node("Sub", ["sounding_logit", "held_previous"], ["held_step"]),
        h.make_node("Max", ["held_step", "small"], ["held_step_positive"]),
        h.make_node("Div", ["held_previous_negated", "held_step_positive"], ["crossing_fraction"]),
        h.make_node("Clip", ["crossing_fraction", "zero", "one"], ["crossing_fraction_clipped"]),
        h.make_node("Sub", ["crossing_fraction_clipped", "one"], ["offset"]),
        h.make_node("Mul", ["pitch_logit", "zero"], ["held_zero"]),
        h.make_node("Add", ["held_zero", "end_value"], ["end_logit"]),
    ]
    initializers = level_initializers + short_initializers + bridge_initializers + reattack_initializers \
        + overtone_initializers + pitch_initializers + low_initializers + early_initializers + [
        constant("low_register", low_register),
        constant("high_register", 1.0 - low_register),
        constant("previous_pads", np.array([0, 1, 0, 0, -1, 0], np.int64)),
        constant("below_value", np.array(-10.0, np.float32)),
        constant("zero", np.array(0.0, np.float32)),
        constant("one", np.array(1.0, np.float32)),
    ]
    if graded:
        initializers += [constant("small", np.array(1e-3, np.float32)),
                         constant("end_value", np.array(-10.0, np.float32))] + attack_initializers
    else:
        initializers += attack_initializers + [constant("small", np.array(1e-3, np.float32)),
                                               constant("end_value", np.array(-10.0, np.float32))]
    return nodes, initializers
