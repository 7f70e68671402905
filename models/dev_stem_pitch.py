"""Pitch trackers of the development stem model: per frame the strongest fundamental of a register by
harmonic salience, and the comb that claims its harmonics.

Salience of a candidate: the summed level at its first harmonics, less a share of what lies half way between
them (which a fundamental an octave lower would fill), smoothed over three frames, on a grid a fifth of a
semitone fine. A candidate is present where its salience and its own first partial stand above their floors;
presence rises along a ramp, not a step, so a tone at its floors does not flicker between stems.
"""

import math
from dataclasses import dataclass

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant

BINS = 2048
FRAMES = 348
BIN_HZ = 44100.0 / 4096.0
PITCH_STEP = 0.2
SMOOTHING = 3  # frames of salience averaged
PURE_WEIGHT = 1.5
TIE_WEIGHT = 0.05
FOLLOW_AHEAD = 3
RAMP = 0.5     # presence rises from 0 to 1 over margins of -1/RAMP..+1/RAMP above both floors


@dataclass(frozen=True)
class Register:
    lowest: float                # MIDI pitch of the lowest candidate
    count: int                   # candidates, PITCH_STEP apart
    weights: tuple               # of the harmonics counted
    between_weight: float        # share of the in-between level taken off each harmonic's
    salience_floor: float
    fundamental_floor: float
    # The claim: harmonics up to `comb_count`, each within `comb_base_hz` (at most half the spacing) or a
    # width that grows with its number (vibrato, inharmonic partials) but never beyond `comb_cap` of the
    # spacing; held `held` frames after and `reach_back` frames before a frame that claims it (an analysis
    # window spans several hops, and a tone's first frames are heard only once it has sounded a little).
    comb_count: int
    comb_base_hz: float
    comb_spread: float
    comb_cap: float
    held: int
    reach_back: int

    def hertz(self):
        pitch = self.lowest + PITCH_STEP * np.arange(self.count)
        return 440.0 * 2.0 ** ((pitch - 69.0) / 12.0)

    def bins(self, multiples):
        """[count, len(multiples)] bin of each multiple of each candidate; BINS (a zero row) past the last."""
        bins = np.rint(np.outer(self.hertz(), multiples) / BIN_HZ).astype(np.int64)
        bins[bins >= BINS] = BINS
        return bins


def shared_initializers():
    """Constants the trackers of every register use."""
    return [
        constant("plane_shape", np.array([1, 1, BINS, FRAMES], np.int64)),
        constant("bins_frames", np.array([BINS, FRAMES], np.int64)),
        constant("stem_shape", np.array([1, BINS, FRAMES], np.int64)),
        constant("frame_row", np.array([1, 1, FRAMES], np.int64)),
        constant("zero_row", np.zeros((1, FRAMES), np.float32)),
        constant("axis_one", np.array([1], np.int64)),
        constant("first_only", np.array([0], np.int64)),
        constant("second_only", np.array([1], np.int64)),
        constant("pure_weight", np.array(PURE_WEIGHT, np.float32)),
        constant("tie_weight", np.array(TIE_WEIGHT, np.float32)),
        constant("bin_hertz", (np.arange(BINS) * BIN_HZ).astype(np.float32).reshape(1, BINS, 1)),
        constant("half", np.array(0.5, np.float32)),
        constant("one", np.array(1.0, np.float32)),
        constant("zero", np.array(0.0, np.float32)),
        constant("minus_infinity", np.array(-np.inf, np.float32)),
    ]


def shifts_give_window(looks_back, before, after):
    """Whether the passes of (shift, looks back) give every frame of FRAMES exactly the frames t - before ..
    t + after: each frame's impulse followed through the passes, in whole numbers."""
    reach = np.eye(FRAMES, dtype=bool)
    for shift, back in looks_back:
        shifted = np.zeros_like(reach)
        if back:
            shifted[:, shift:] = reach[:, :-shift]
        else:
            shifted[:, :-shift] = reach[:, shift:]
        reach |= shifted
    impulse, frame = np.indices((FRAMES, FRAMES))
    return bool(np.array_equal(reach, (impulse >= frame - before) & (impulse <= frame + after)))


def frame_max_nodes(p, source, target, before, after):
    """source [1, 1, BINS, FRAMES] -> target: at frame t the largest of frames t - before .. t + after, the values
    of a MaxPool over that window (a maximum is exact in any order). The runtime's pooling walks the whole window
    for every frame; here each pass takes the larger of the plane and a copy of it shifted by a power of two
    (the window's width made up of shifts 1, 2, 4, ... and what is left), a few passes instead of one per frame
    of the window. Uses the shared initializers."""
    width = before + after + 1
    shifts = []
    covered = 1
    while covered * 2 <= width:
        shifts.append(covered)
        covered *= 2
    remainder = width - covered
    # Each shift looks back or ahead; the ones that look back add up to `before`: the remainder where it fits,
    # then the powers of two that make up the rest, which is below the largest one.
    rest = before
    looks_back = []
    if remainder:
        looks_back.append((remainder, before >= remainder))
        rest -= remainder if before >= remainder else 0
    looks_back += [(shift, rest & shift != 0) for shift in shifts]
    if not looks_back:
        return [h.make_node("Identity", [source], [target])], []
    if not shifts_give_window(looks_back, before, after):
        # A shift that looks one way crops the frames an earlier one moved in from the other side, so near the
        # plane's ends some windows of both sides lose values: those take the runtime's pool.
        return [h.make_node("MaxPool", [source], [target], kernel_shape=[1, width],
                            pads=[0, before, 0, after])], []
    nodes, initializers = [], []
    for i, (shift, back) in enumerate(looks_back):
        out = target if i + 1 == len(looks_back) else "%s%d" % (p, i)
        pads = [0, 0, 0, shift if back else -shift, 0, 0, 0, -shift if back else shift]
        initializers.append(constant("%s%d_pads" % (p, i), np.array(pads, np.int64)))
        nodes += [
            h.make_node("Pad", [source, "%s%d_pads" % (p, i), "minus_infinity"], ["%s%d_shifted" % (p, i)],
                        mode="constant"),
            h.make_node("Max", [source, "%s%d_shifted" % (p, i)], [out]),
        ]
        source = out
    return nodes, initializers


def tracker_nodes(p, register, level, first=0, below=(), lead=None, follow=None):
    """level [BINS, FRAMES] -> p + "f0" [1, 1, FRAMES] (the most salient candidate from index `first` on, in Hz)
    and p + "present" [1, 1, FRAMES] (0..1). `below`: (candidates, weight, margin) triples; a candidate's
    salience is lowered by weight times how far the fundamental of the candidate so far below it (an octave, a
    twelfth) rises above its own less the margin, so that a partial of a lower tone is not taken for a
    fundamental of its own, also where the lower tone's fundamental is weaker than its next partials (a bass)."""
    harmonics = len(register.weights)
    nodes = [
        # Each bin's level is the largest of its own and its neighbours', so a partial between two bins
        # counts in full.
        h.make_node("Reshape", [level, "plane_shape"], [p + "level_4d"]),
        h.make_node("MaxPool", [p + "level_4d"], [p + "widened_4d"], kernel_shape=[3, 1], pads=[1, 0, 1, 0]),
        h.make_node("Reshape", [p + "widened_4d", "bins_frames"], [p + "widened"]),
        h.make_node("Concat", [p + "widened", "zero_row"], [p + "widened_padded"], axis=0),
        h.make_node("Gather", [p + "widened_padded", p + "harmonic_bins"], [p + "at_harmonics"], axis=0),
        h.make_node("Gather", [p + "widened_padded", p + "between_bins"], [p + "between"], axis=0),
        h.make_node("Mul", [p + "between", p + "between_weight"], [p + "between_weighted"]),
        h.make_node("Sub", [p + "at_harmonics", p + "between_weighted"], [p + "contrast"]),
        h.make_node("Mul", [p + "contrast", p + "harmonic_weights"], [p + "weighted"]),
        h.make_node("ReduceSum", [p + "weighted", "axis_one"], [p + "harmonic_sum"], keepdims=1),  # [C, 1, F]
        # A pure tone has only its first partial: it counts by how far that stands above the level half way
        # to the next, which noise, flat over the spectrum, does not reach.
        h.make_node("Slice", [p + "at_harmonics", "first_only", "second_only", "axis_one"], [p + "lowest_partial"]),
        h.make_node("Slice", [p + "between", "first_only", "second_only", "axis_one"], [p + "first_between"]),
        h.make_node("Sub", [p + "lowest_partial", p + "first_between"], [p + "first_contrast"]),
        h.make_node("Mul", [p + "first_contrast", "pure_weight"], [p + "pure"]),
        h.make_node("Max", [p + "harmonic_sum", p + "pure"], [p + "raw"]),
        h.make_node("Transpose", [p + "raw"], [p + "by_candidate"], perm=[1, 0, 2]),
        h.make_node("AveragePool", [p + "by_candidate"], [p + "smoothed"], kernel_shape=[SMOOTHING],
                    pads=[SMOOTHING // 2, SMOOTHING // 2], count_include_pad=0),
        h.make_node("Reshape", [p + "smoothed", p + "candidates_frames"], [p + "salience_widened"]),
        # The fundamental's own level is read from the unwidened spectrum; a little of it decides between
        # candidates that the widened levels cannot tell apart.
        h.make_node("Concat", [level, "zero_row"], [p + "level_padded"], axis=0),
        h.make_node("Gather", [p + "level_padded", p + "fundamental_bins"], [p + "fundamental_all"], axis=0),
        h.make_node("Mul", [p + "fundamental_all", "tie_weight"], [p + "tie"]),
        h.make_node("Add", [p + "salience_widened", p + "tie"], [p + "salience_all"]),
        h.make_node("Slice", [p + "salience_all", p + "first", p + "end", p + "axis_zero"], [p + "salience"]),
        h.make_node("Slice", [p + "fundamental_all", p + "first", p + "end", p + "axis_zero"],
                    [p + "fundamental"]),
    ]
    initializers = [
        constant(p + "first", np.array([first], np.int64)),
        constant(p + "end", np.array([register.count], np.int64)),
        constant(p + "axis_zero", np.array([0], np.int64)),
    ]
    choice = p + "salience"
    for i, (distance, weight, margin) in enumerate(below):
        q = "%sbelow%d_" % (p, i)
        assert distance <= first
        nodes += [
            h.make_node("Slice", [p + "fundamental_all", q + "start", q + "stop", p + "axis_zero"], [q + "level"]),
            h.make_node("Sub", [q + "level", p + "fundamental"], [q + "difference"]),
            h.make_node("Add", [q + "difference", q + "margin"], [q + "excess"]),
            h.make_node("Relu", [q + "excess"], [q + "positive"]),
            h.make_node("Mul", [q + "positive", q + "weight"], [q + "penalty"]),
            h.make_node("Sub", [choice, q + "penalty"], [q + "choice"]),
        ]
        initializers += [
            constant(q + "start", np.array([first - distance], np.int64)),
            constant(q + "stop", np.array([register.count - distance], np.int64)),
            constant(q + "weight", np.array(weight, np.float32)),
            constant(q + "margin", np.array(margin, np.float32)),
        ]
        choice = q + "choice"
    nodes += [
        h.make_node("ArgMax", [choice], [p + "best"], axis=0, keepdims=1),
        h.make_node("ReduceMax", [choice], [p + "best_evidence"], axes=[0], keepdims=1),
        h.make_node("GatherElements", [p + "fundamental", p + "best"], [p + "best_fundamental"], axis=0),
        h.make_node("Sub", [p + "best_evidence", p + "salience_floor"], [p + "salience_margin"]),
        h.make_node("Sub", [p + "best_fundamental", p + "fundamental_floor"], [p + "fundamental_margin"]),
        h.make_node("Min", [p + "salience_margin", p + "fundamental_margin"], [p + "margin"]),
    ]
    margin = p + "margin"
    if lead is not None:
        # Rivals that are not the candidate's own: those whose fundamental lies within the main lobe (plus a
        # bin either side) of the candidate's, of one of its harmonics or of its sub-octave or sub-twelfth.
        ratios = list(range(1, 9)) + [0.5, 1.0 / 3.0]
        q = p + "lead_"
        nodes += [
            h.make_node("Gather", [p + "candidate_hertz", p + "best"], [q + "best_hertz"], axis=0),  # [1, F]
        ]
        flags = []
        for i, ratio in enumerate(ratios):
            r = "%s%d_" % (q, i)
            nodes += [
                h.make_node("Mul", [q + "best_hertz", r + "ratio"], [r + "centre"]),
                h.make_node("Sub", [q + "hertz", r + "centre"], [r + "off"]),  # [C, F]
                h.make_node("Abs", [r + "off"], [r + "far"]),
                h.make_node("Mul", [r + "centre", q + "relative"], [r + "spread"]),
                h.make_node("Add", [r + "spread", q + "lobe"], [r + "tolerance"]),
                h.make_node("LessOrEqual", [r + "far", r + "tolerance"], [r + "flag"]),
            ]
            initializers.append(constant(r + "ratio", np.array(ratio, np.float32)))
            flags.append(r + "flag")
        while len(flags) > 1:
            r = "%sor%d" % (q, len(flags))
            nodes.append(h.make_node("Or", [flags[0], flags[1]], [r]))
            flags = [r] + flags[2:]
        nodes += [
            h.make_node("Where", [flags[0], q + "excluded", choice], [q + "rivals"]),
            h.make_node("ReduceMax", [q + "rivals"], [q + "rival"], axes=[0], keepdims=1),
            h.make_node("Sub", [p + "best_evidence", q + "rival"], [q + "ahead"]),
            h.make_node("Sub", [q + "ahead", q + "lead"], [q + "margin"]),
            h.make_node("Min", [p + "margin", q + "margin"], [q + "both"]),
        ]
        initializers += [
            constant(q + "hertz", register.hertz()[first:].astype(np.float32).reshape(-1, 1)),
            constant(q + "lobe", np.array(3.5 * BIN_HZ, np.float32)),
            constant(q + "relative", np.array(0.03, np.float32)),
            constant(q + "excluded", np.array(-1.0e9, np.float32)),
            constant(q + "lead", np.array(lead, np.float32)),
        ]
        margin = q + "both"
    if follow is None:
        nodes += [
            h.make_node("Gather", [p + "candidate_hertz", p + "best"], [p + "f0_row"], axis=0),
            h.make_node("Reshape", [p + "f0_row", "frame_row"], [p + "f0"]),
            h.make_node("Mul", [margin, p + "ramp"], [p + "scaled_margin"]),
            h.make_node("Add", [p + "scaled_margin", "half"], [p + "shifted_margin"]),
            h.make_node("Clip", [p + "shifted_margin", "zero", "one"], [p + "present_row"]),
            h.make_node("Reshape", [p + "present_row", "frame_row"], [p + "present"]),
        ]
    else:
        more, extra = follow_nodes(p, follow, choice, margin, register.count - first)
        nodes += more
        initializers += extra
    initializers += [
        constant(p + "harmonic_bins", register.bins(np.arange(1, harmonics + 1))),
        constant(p + "between_bins", register.bins(np.arange(1, harmonics + 1) - 0.5)),
        constant(p + "fundamental_bins", register.bins(np.array([1.0]))[:, 0]),
        constant(p + "between_weight", np.array(register.between_weight, np.float32)),
        constant(p + "harmonic_weights", np.array(register.weights, np.float32).reshape(1, harmonics, 1)),
        constant(p + "candidates_frames", np.array([register.count, FRAMES], np.int64)),
        constant(p + "candidate_hertz", register.hertz()[first:].astype(np.float32)),
        constant(p + "salience_floor", np.array(register.salience_floor, np.float32)),
        constant(p + "fundamental_floor", np.array(register.fundamental_floor, np.float32)),
    ]
    if follow is None:
        initializers.append(constant(p + "ramp", np.array(RAMP, np.float32)))
    return nodes, initializers


@dataclass(frozen=True)
class Follow:
    reach: float         # candidates a followed tone may move from one frame to the next (vibrato, glides)
    hold_floor: float    # salience that keeps a followed tone
    switch_margin: float  # how far another tone that could start must stand above it to take over
    settle: int = 1      # frames around a start through which the start margins must hold


def follow_nodes(p, follow, choice, start_margin, count):
    """Frame by frame: a tone starts where the tracker's margins allow (start_margin > 0) and is then kept,
    wherever it moves within `reach`, while its salience stays above the hold floor, even where another tone
    stands out more; so a melody is not handed to another part at every chord or breath, nor is a chord's
    note that stood out once let go at the next one. -> p + "f0", p + "present" (0 or 1)."""
    q = p + "follow_"
    body_nodes = [
        h.make_node("Sub", [q + "index", "previous_index"], [q + "offset"]),
        h.make_node("Abs", [q + "offset"], [q + "distance"]),
        h.make_node("LessOrEqual", [q + "distance", q + "reach"], [q + "nearby"]),
        # Within reach the followed tone keeps to the nearest of equally salient candidates.
        h.make_node("Mul", [q + "distance", q + "stay"], [q + "moving"]),
        h.make_node("Sub", ["choice_t", q + "moving"], [q + "staying"]),
        h.make_node("Where", [q + "nearby", q + "staying", q + "excluded"], [q + "masked"]),
        h.make_node("ReduceMax", [q + "masked"], [q + "local_value"], axes=[0], keepdims=1),
        h.make_node("ArgMax", [q + "masked"], [q + "local_index_int"], axis=0, keepdims=1),
        h.make_node("Cast", [q + "local_index_int"], [q + "local_index"], to=TP.FLOAT),
        h.make_node("Greater", ["previous_on", q + "half"], [q + "was_on"]),
        h.make_node("GreaterOrEqual", [q + "local_value", q + "hold_floor"], [q + "held_enough"]),
        h.make_node("And", [q + "was_on", q + "held_enough"], [q + "keeps"]),
        h.make_node("Greater", ["start_t", q + "zero"], [q + "starts"]),
        h.make_node("Sub", ["best_t", q + "local_index"], [q + "jump"]),
        h.make_node("Abs", [q + "jump"], [q + "jump_size"]),
        h.make_node("Greater", [q + "jump_size", q + "reach"], [q + "elsewhere"]),
        h.make_node("Sub", ["evidence_t", q + "local_value"], [q + "stronger_by"]),
        h.make_node("GreaterOrEqual", [q + "stronger_by", q + "switch_margin"], [q + "much_stronger"]),
        h.make_node("And", [q + "starts", q + "elsewhere"], [q + "other_starts"]),
        h.make_node("And", [q + "other_starts", q + "much_stronger"], [q + "takes_over"]),
        h.make_node("Not", [q + "keeps"], [q + "lost"]),
        h.make_node("Or", [q + "lost", q + "takes_over"], [q + "take_best"]),
        h.make_node("Where", [q + "take_best", "best_t", q + "local_index"], ["next_index"]),
        h.make_node("Or", [q + "keeps", q + "starts"], [q + "on_bool"]),
        h.make_node("Cast", [q + "on_bool"], ["next_on"], to=TP.FLOAT),
        h.make_node("Identity", ["next_index"], ["index_out"]),
        h.make_node("Identity", ["next_on"], ["on_out"]),
    ]
    body_initializers = [
        constant(q + "index", np.arange(count, dtype=np.float32)),
        constant(q + "reach", np.array(follow.reach, np.float32)),
        constant(q + "stay", np.array(0.01, np.float32)),
        constant(q + "excluded", np.array(-1.0e9, np.float32)),
        constant(q + "half", np.array(0.5, np.float32)),
        constant(q + "zero", np.array(0.0, np.float32)),
        constant(q + "hold_floor", np.array(follow.hold_floor, np.float32)),
        constant(q + "switch_margin", np.array(follow.switch_margin, np.float32)),
    ]
    one = [1]
    body = h.make_graph(
        body_nodes, p + "follow",
        [h.make_tensor_value_info("previous_index", TP.FLOAT, one),
         h.make_tensor_value_info("previous_on", TP.FLOAT, one),
         h.make_tensor_value_info("choice_t", TP.FLOAT, [count]),
         h.make_tensor_value_info("start_t", TP.FLOAT, one),
         h.make_tensor_value_info("best_t", TP.FLOAT, one),
         h.make_tensor_value_info("evidence_t", TP.FLOAT, one)],
        [h.make_tensor_value_info("next_index", TP.FLOAT, one),
         h.make_tensor_value_info("next_on", TP.FLOAT, one),
         h.make_tensor_value_info("index_out", TP.FLOAT, one),
         h.make_tensor_value_info("on_out", TP.FLOAT, one)],
        body_initializers)
    nodes = []
    if follow.settle > 1:
        nodes += [
            h.make_node("Reshape", [start_margin, "frame_row"], [q + "margin_row"]),
            h.make_node("Neg", [q + "margin_row"], [q + "margin_negated"]),
            h.make_node("MaxPool", [q + "margin_negated"], [q + "settled_negated"], kernel_shape=[follow.settle],
                        pads=[follow.settle // 2, follow.settle // 2]),
            h.make_node("Neg", [q + "settled_negated"], [q + "settled_row"]),
            h.make_node("Reshape", [q + "settled_row", q + "row_shape"], [q + "settled"]),
        ]
        start_margin = q + "settled"
    nodes += [
        h.make_node("Transpose", [choice], [q + "choice_by_frame"], perm=[1, 0]),          # [FRAMES, C]
        h.make_node("Transpose", [start_margin], [q + "start_by_frame"], perm=[1, 0]),     # [FRAMES, 1]
        # A tone that starts is taken at the candidate that leads a few frames later, once the window has
        # left the attack's spread spectrum behind.
        h.make_node("Cast", [p + "best"], [q + "best_float"], to=TP.FLOAT),
        h.make_node("Slice", [q + "best_float", q + "ahead_start", q + "ahead_end", q + "ahead_axis"],
                    [q + "best_later"]),
        h.make_node("Pad", [q + "best_later", q + "ahead_pads"], [q + "best_ahead"], mode="edge"),
        h.make_node("Transpose", [q + "best_ahead"], [q + "best_by_frame"], perm=[1, 0]),
        h.make_node("Transpose", [p + "best_evidence"], [q + "evidence_by_frame"], perm=[1, 0]),
        h.make_node("Scan", [q + "initial_index", q + "initial_on", q + "choice_by_frame", q + "start_by_frame",
                             q + "best_by_frame", q + "evidence_by_frame"],
                    [q + "final_index", q + "final_on", q + "indices", q + "ons"], num_scan_inputs=4, body=body),
        h.make_node("Cast", [q + "indices"], [q + "indices_int"], to=TP.INT64),
        h.make_node("Reshape", [q + "indices_int", q + "flat"], [q + "indices_flat"]),
        h.make_node("Gather", [p + "candidate_hertz", q + "indices_flat"], [q + "f0_flat"], axis=0),
        h.make_node("Reshape", [q + "f0_flat", "frame_row"], [p + "f0"]),
        h.make_node("Reshape", [q + "ons", "frame_row"], [p + "present"]),
    ]
    initializers = [
        constant(q + "initial_index", np.zeros(1, np.float32)),
        constant(q + "initial_on", np.zeros(1, np.float32)),
        constant(q + "flat", np.array([-1], np.int64)),
        constant(q + "row_shape", np.array([1, FRAMES], np.int64)),
        constant(q + "ahead_start", np.array([FOLLOW_AHEAD], np.int64)),
        constant(q + "ahead_end", np.array([FRAMES], np.int64)),
        constant(q + "ahead_axis", np.array([1], np.int64)),
        constant(q + "ahead_pads", np.array([0, 0, 0, FOLLOW_AHEAD], np.int64)),
    ]
    return nodes, initializers


def comb_nodes(p, register, explained=None):
    """p + "f0", p + "present" -> p + "claim" [1, BINS, FRAMES]: 1 near the harmonics, 0 away, held over time.
    explained: (magnitude [1, BINS, FRAMES], decay): the claim on a partial above the second is limited to the
    share of the bin that the tone's own first partials could make there (explained_nodes); the rest belongs to
    a tone that sounds in the same place (a chord tone on a bass's upper partials)."""
    nodes = [
        h.make_node("Div", ["bin_hertz", p + "f0"], [p + "ratio"]),
        h.make_node("Round", [p + "ratio"], [p + "rounded"]),
        h.make_node("Max", [p + "rounded", "one"], [p + "number"]),
        h.make_node("Mul", [p + "number", p + "f0"], [p + "harmonic"]),
        h.make_node("Sub", ["bin_hertz", p + "harmonic"], [p + "offset"]),
        h.make_node("Abs", [p + "offset"], [p + "distance"]),
        h.make_node("Mul", [p + "f0", p + "comb_spread"], [p + "spread_step"]),
        h.make_node("Mul", [p + "number", p + "spread_step"], [p + "spread"]),
        h.make_node("Mul", [p + "f0", p + "comb_cap"], [p + "cap"]),
        h.make_node("Min", [p + "spread", p + "cap"], [p + "spread_capped"]),
        # The base width covers a partial's main lobe; at fundamentals below twice that it covers everything.
        h.make_node("Mul", [p + "f0", "half"], [p + "half_spacing"]),
        h.make_node("Min", [p + "comb_base", p + "half_spacing"], [p + "base"]),
        h.make_node("Max", [p + "spread_capped", p + "base"], [p + "width"]),
        # Flat-topped with steep flanks: exp(-(d / width)^8), so that a claim takes little of what lies
        # beyond its width (a partial of another part next to it).
        h.make_node("Div", [p + "distance", p + "width"], [p + "q"]),
        h.make_node("Mul", [p + "q", p + "q"], [p + "q2"]),
        h.make_node("Mul", [p + "q2", p + "q2"], [p + "q4"]),
        h.make_node("Mul", [p + "q4", p + "q4"], [p + "q8"]),
        h.make_node("Neg", [p + "q8"], [p + "minus_q8"]),
        h.make_node("Exp", [p + "minus_q8"], [p + "near"]),
        h.make_node("LessOrEqual", [p + "number", p + "comb_count"], [p + "counted_bool"]),
        h.make_node("Cast", [p + "counted_bool"], [p + "counted"], to=TP.FLOAT),
        h.make_node("Mul", [p + "near", p + "counted"], [p + "comb"]),
    ]
    initializers = []
    if explained is None:
        nodes.append(h.make_node("Mul", [p + "comb", p + "present"], [p + "frame_claim"]))
    else:
        nodes.append(h.make_node("Mul", [p + "comb", p + "present"], [p + "frame_claim_whole"]))
        more, initializers = explained_nodes(p, *explained)
        nodes += more
    nodes += [
        h.make_node("Reshape", [p + "frame_claim", "plane_shape"], [p + "frame_claim_4d"]),
    ]
    # Frame t takes the claims of frames t - held .. t + reach_back.
    more, extra = frame_max_nodes(p + "held_", p + "frame_claim_4d", p + "held_4d", register.held,
                                  register.reach_back)
    nodes += more + [h.make_node("Reshape", [p + "held_4d", "stem_shape"], [p + "claim"])]
    initializers += extra
    initializers += [
        constant(p + "comb_base", np.array(register.comb_base_hz, np.float32)),
        constant(p + "comb_spread", np.array(register.comb_spread, np.float32)),
        constant(p + "comb_cap", np.array(register.comb_cap, np.float32)),
        constant(p + "comb_count", np.array(float(register.comb_count), np.float32)),
    ]
    return nodes, initializers


def explained_nodes(p, magnitude, decay):
    """p + "frame_claim_whole" -> p + "frame_claim": each claimed bin's share limited to what the tone can
    make there over the bin's magnitude: at most its reference (the louder of its first two partials, each the
    loudest bin within one of its frequency) times (k / 2) ** -decay at its partial k."""
    q = p + "explained_"
    nodes = [
        h.make_node("Reshape", [magnitude, "plane_shape"], [q + "magnitude_4d"]),
        h.make_node("MaxPool", [q + "magnitude_4d"], [q + "widened_4d"], kernel_shape=[3, 1], pads=[1, 0, 1, 0]),
        h.make_node("Reshape", [q + "widened_4d", "stem_shape"], [q + "widened"]),
    ]
    partials = []
    for k in (1, 2):
        r = "%s%d_" % (q, k)
        nodes += [
            h.make_node("Mul", [p + "f0", r + "per_bin"], [r + "position"]),
            h.make_node("Round", [r + "position"], [r + "rounded"]),
            h.make_node("Clip", [r + "rounded", "zero", q + "last_bin"], [r + "clipped"]),
            h.make_node("Cast", [r + "clipped"], [r + "index"], to=TP.INT64),
            h.make_node("GatherElements", [q + "widened", r + "index"], [r + "level"], axis=1),  # [1, 1, F]
        ]
        partials.append(r + "level")
    nodes += [
        h.make_node("Max", partials, [q + "reference"]),
        h.make_node("Mul", [p + "number", q + "half"], [q + "halved"]),
        h.make_node("Max", [q + "halved", "one"], [q + "above_second"]),
        h.make_node("Pow", [q + "above_second", q + "negative_decay"], [q + "fall"]),
        h.make_node("Mul", [q + "fall", q + "reference"], [q + "expected"]),
        h.make_node("Add", [magnitude, q + "tiny"], [q + "divisor"]),
        h.make_node("Div", [q + "expected", q + "divisor"], [q + "ratio"]),
        h.make_node("Min", [q + "ratio", "one"], [q + "share"]),
        h.make_node("Mul", [p + "frame_claim_whole", q + "share"], [p + "frame_claim"]),
    ]
    initializers = [constant("%s%d_per_bin" % (q, k), np.array(k / BIN_HZ, np.float32)) for k in (1, 2)] + [
        constant(q + "last_bin", np.array(BINS - 1, np.float32)),
        constant(q + "half", np.array(0.5, np.float32)),
        constant(q + "negative_decay", np.array(-decay, np.float32)),
        constant(q + "tiny", np.array(1e-30, np.float32)),
    ]
    return nodes, initializers
