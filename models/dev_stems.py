"""The development stem model: "spec" [1, 4, 2048, 348] -> "masks" [1, 4, 4, 2048, 348] (stems vocals, bass,
drums, other; per stem the real and imaginary mask of each channel's spectrum).

Each part gets only what a source of its own explains, so that a stem never holds mere leftovers of another
part, which the note model, normalising every part to one level, would hear as notes:
  - bass: the harmonics of the strongest fundamental from E1 to E3, wherever they lie;
  - vocals: the harmonics of the leading melody, the strongest fundamental from D3 (with the network's hearing
    from F3) to C7, and, while it goes on to its next tones, what still rings of the tones it left (a piano's or a
    harp's notes under the next ones);
  - other: the chords, the accompaniment. For note models that hear through the note network (tone_net.py),
    everything the melody and the bass leave: the network was trained on mixes and hears chords in what the
    other parts' leftovers surround, while every tracker that claims a chord's tones leaves the tones it did
    not follow to the drums and cuts up the ones it did. For the tone map's rules, which hear every leftover
    partial as a note, the tones of up to four further trackers;
  - drums: a part's share where it is too small to be a part of its own (below its floor over a quarter of a
    second, and not within half a second of a stretch above it; with the network's hearing the bass's and the
    accompaniment's share counts only what lasts a fifth of a second, so that a drum's hits open neither),
    steady noise and, high up, sound that fills every bin (cymbals), and with the network's hearing the
    melody's or the accompaniment's whole claim for a while after it takes up a tone at a struck drum's hit (a
    cymbal's or a snare's ring among its noise, which the network would hear as notes); never analysed.

For the network the claims are narrower: the melody's comb keeps to its partials' main lobes, the bass claims
of a partial above its second only what its own first partials could make there (a bass below A1 would
otherwise claim every bin up to its twentieth partial, its comb being as wide as the spacing, and with it the
chords' fundamentals), and the bass's claim casts no shadow on its neighbouring bins.
The spectrum is normalised per frame before its logarithm, and the shares are ratios within a frame, so the
split does not depend on the level. The masks are real, lie in 0..1 and sum to 1, so the stems add up to the
mix; NaN or infinite bins of the spectrum count as silent.
"""

import dataclasses
import math

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant, finish
from dev_stem_pitch import (BIN_HZ, BINS, FRAMES, Follow, Register, comb_nodes, frame_max_nodes, shared_initializers,
                             tracker_nodes)
import stem_net

LOG_SCALE = 100.0  # magnitudes relative to the frame's loudest bin, log(1 + 100 x)

SHADOW = 2  # bins either side of a melody's or a bass's claim that no later part claims
REACH_BACK = 8  # frames: a followed tone's claim reaches back to its first, weakly heard frames
BASS = Register(lowest=28.0, count=121, weights=(1.0, 0.8, 0.65, 0.55, 0.5, 0.45, 0.4, 0.35),
                between_weight=0.5, salience_floor=5.0, fundamental_floor=2.4,
                comb_count=20, comb_base_hz=2.5 * BIN_HZ, comb_spread=0.02, comb_cap=0.3, held=3,
                reach_back=REACH_BACK)
BASS_FOLLOW = Follow(reach=3.0, hold_floor=4.0, switch_margin=1.5, settle=5)
# The melody's salience is found from E1 up, so that a low tone's partials can be told from a melody's.
MELODY_FIRST = 110  # D3
# With the network's hearing the melody starts at F3, above the bass's highest candidate (E3): from D3 it took a
# bass line's higher notes whole, their partials with them, and the network heard them in the Vocals and the Music
# stems while the Bass stem lost them. A bass's E3 can still go to the melody, whose F3 takes it within the width
# of its salience and comb; starting from G3 instead, a sung line down to A2 and bowed chords alone lost notes.
MELODY_FIRST_LEARNED = 125  # F3
OCTAVE, TWELFTH = 60, 95  # candidates
SUB_WEIGHT = 2.0
SUB_MARGIN = 1.0  # log levels: a lower tone's fundamental counts from about 9 dB below the candidate's
MELODY_LEAD = 2.0
MELODY_FOLLOW = Follow(reach=3.0, hold_floor=4.0, switch_margin=3.0, settle=5)
MELODY = Register(lowest=28.0, count=341, weights=(1.0, 0.8, 0.65, 0.55, 0.5, 0.45, 0.4, 0.35),
                  between_weight=0.7, salience_floor=6.0, fundamental_floor=1.0,
                  comb_count=40, comb_base_hz=2.5 * BIN_HZ, comb_spread=0.05, comb_cap=0.3, held=3,
                  reach_back=REACH_BACK)

# With the network's hearing: the melody's comb within its partials' main lobes, and the bass's partial k above
# the second claimed at most (k / 2) ** -BASS_FALL of its first partials' level.
MELODY_NARROW = dataclasses.replace(MELODY, comb_base_hz=2.0 * BIN_HZ, comb_spread=0.02, comb_cap=0.1)
BASS_FALL = 2.0

# What the melody and the bass leave goes to the accompaniment where it belongs to one of its tones.
CHORD_TONES = 4
CHORD = Register(lowest=36.0, count=361, weights=(1.0, 0.8, 0.65, 0.55, 0.5, 0.45, 0.4, 0.35),
                 between_weight=0.7, salience_floor=5.0, fundamental_floor=1.0,
                 comb_count=40, comb_base_hz=2.5 * BIN_HZ, comb_spread=0.05, comb_cap=0.3, held=3,
                 reach_back=3)

# A part keeps its claim within GATE_HELD frames of a stretch of at least SUSTAINED frames where its share of
# the power, averaged over SHARE_FRAMES, stays above its floor (dB): an attack's click or a note's decay in
# another part's stem does not open it.
SHARE_FRAMES = 3
NEARBY = 43
SUSTAINED = 9
GATE_HELD = 21
GATE_SLOPE = 0.5  # per dB: the gate opens over 2 dB
FLOORS_DB = {"bass": -20.0, "melody": -20.0, "chords": -22.0}
# With the network's hearing the bass's and the accompaniment's gates read only the power that lasts
# LASTING_FRAMES (209 ms): a drum kit's toms, kick bodies and cymbal rings, which the melody's and the bass's
# claims leave to the accompaniment or take as a bass, open no gate alone, while held and decaying tones keep
# theirs from their first frame on.
LASTING_FRAMES = 9

# A tone the melody held and left still rings (a piano's, a harp's note under the next one): its partials stay
# the melody's for TAIL frames after the melody last claimed them, unless a new tone rises there (by RISE_DB
# over RISE_BEFORE frames, still above it RISE_AFTER frames on, so an attack's click does not count).
TAIL = 43
RISE_DB = 3.0
RISE_BEFORE = 2
RISE_AFTER = 3


# Steady noise (hiss, a room's air) is no part's: it goes to the drums, which are never analysed, so that a
# stem of noise alone stays empty. A bin's steady floor is the quietest mean over NOISE_WINDOW frames (372 ms)
# in the chunk, frames of digital silence left out, then the lowest within NOISE_REACH bins (172 Hz) either
# side (the flanks of a tone held through the whole chunk fall quiet); the parts keep only what lies above it
# times NOISE_MARGIN_DB, which white or pink noise alone does not reach.
NOISE_WINDOW = 16
NOISE_REACH = 16
NOISE_MARGIN_DB = 22.0
# Above DENSE_FROM_HZ (3 kHz) a pitched sound's partials are peaks with quiet bins between, while a cymbal fills
# every bin: what lies less than DENSE_MARGIN_DB above the geometric mean of its frame's bins within
# DENSE_REACH (172 Hz) either side goes to the drums too.
DENSE_REACH = 16
DENSE_MARGIN_DB = 8.0
DENSE_FROM_HZ = 3000.0
RELATIVE_FLOOR = 1.0e-4  # of the frame's peak, so that the mean of the logarithms does not depend on the level
# With the network's hearing: a struck drum's hit, a frame where the dense floor high up (the part of each bin
# above DENSE_FROM_HZ within it; a partial's peak standing above it counts only the floor) holds more than
# STRUCK_FLOOR_DB of the frame's power through STRUCK_LASTING frames from there on (a cymbal's, an open hat's or
# a snare's noise; a mallet's click is over sooner). Where the melody or the accompaniment takes up a tone within
# STRUCK_NEAR frames of a hit while it holds less than STRUCK_SHARES_DB of the frame's power (a cymbal's ring
# among its noise; a mallet's or a bell's tone holds most of it), the part's whole claim in every bin, tones
# held from before the hit with it, goes to the drums from there, through STRUCK_HELD frames or until the part
# takes up a tone without a hit. A part takes up a tone where the power it
# claims rises by STRUCK_ONSET_DB over STRUCK_RISE_FRAMES frames to more than STRUCK_PRESENT_DB of the loudest
# frame nearby.
STRUCK_FLOOR_DB = -20.0
STRUCK_LASTING = 4
STRUCK_NEAR = 1
STRUCK_SHARES_DB = {"melody": -3.0, "chords": -6.0}
STRUCK_RISE_FRAMES = 2
STRUCK_ONSET_DB = 6.0
STRUCK_PRESENT_DB = -30.0
STRUCK_HELD = 43


def noise_floor_nodes(source, target, share):
    """source [1, BINS, FRAMES] magnitudes -> target: less the steady floor times its margin and, above
    DENSE_FROM_HZ, the dense floor times its margin; share: target over source, the part of each bin that the
    tonal parts may claim."""
    p = "noise_"
    nodes = [
        h.make_node("AveragePool", [source], [p + "steady"], kernel_shape=[NOISE_WINDOW], strides=[1]),
        h.make_node("ReduceMax", [source], [p + "frame_loudest"], axes=[1], keepdims=1),
        h.make_node("Neg", [p + "frame_loudest"], [p + "frame_negated"]),
        h.make_node("MaxPool", [p + "frame_negated"], [p + "window_quietest_negated"],
                    kernel_shape=[NOISE_WINDOW], strides=[1]),
        h.make_node("Greater", [p + "window_quietest_negated", p + "sounding"], [p + "window_silent"]),
        h.make_node("Where", [p + "window_silent", p + "far", p + "steady"], [p + "steady_sounding"]),
        h.make_node("ReduceMin", [p + "steady_sounding"], [p + "bin_floor"], axes=[2], keepdims=1),
        h.make_node("Reshape", [p + "bin_floor", p + "row_shape"], [p + "bin_floor_row"]),
        h.make_node("Neg", [p + "bin_floor_row"], [p + "bin_floor_negated"]),
        h.make_node("MaxPool", [p + "bin_floor_negated"], [p + "floor_negated_row"],
                    kernel_shape=[2 * NOISE_REACH + 1], pads=[NOISE_REACH, NOISE_REACH], strides=[1]),
        h.make_node("Reshape", [p + "floor_negated_row", p + "column_shape"], [p + "floor_negated"]),
        h.make_node("Mul", [p + "floor_negated", p + "margin"], [p + "margin_negated"]),
        h.make_node("Add", [source, p + "margin_negated"], [p + "clean_signed"]),
        h.make_node("Relu", [p + "clean_signed"], [p + "steady_clean"]),
        # The geometric mean of the bins around each bin, measured against the frame's peak.
        h.make_node("ReduceMax", [p + "steady_clean"], [p + "clean_peak"], axes=[1], keepdims=1),
        h.make_node("Add", [p + "clean_peak", p + "tiny"], [p + "clean_scale"]),
        h.make_node("Div", [p + "steady_clean", p + "clean_scale"], [p + "clean_relative"]),
        h.make_node("Add", [p + "clean_relative", p + "relative_floor"], [p + "relative_floored"]),
        h.make_node("Log", [p + "relative_floored"], [p + "relative_log"]),
        # Averaged over bins with the frames leading: the runtime pools along the last axis several times
        # faster than across it, and adds up each window in the same order.
        h.make_node("Transpose", [p + "relative_log"], [p + "relative_log_by_frame"], perm=[0, 2, 1]),
        h.make_node("AveragePool", [p + "relative_log_by_frame"], [p + "local_log_by_frame"],
                    kernel_shape=[2 * DENSE_REACH + 1], pads=[DENSE_REACH, DENSE_REACH], count_include_pad=0),
        h.make_node("Transpose", [p + "local_log_by_frame"], [p + "local_log"], perm=[0, 2, 1]),
        h.make_node("Exp", [p + "local_log"], [p + "local_floored"]),
        h.make_node("Sub", [p + "local_floored", p + "relative_floor"], [p + "local_relative"]),
        h.make_node("Mul", [p + "local_relative", p + "clean_scale"], [p + "local"]),
        h.make_node("Mul", [p + "local", p + "dense_margin"], [p + "local_margin"]),
        h.make_node("Mul", [p + "local_margin", p + "dense_bins"], [p + "local_margin_high"]),
        h.make_node("Sub", [p + "steady_clean", p + "local_margin_high"], [p + "dense_signed"]),
        h.make_node("Relu", [p + "dense_signed"], [target]),
        h.make_node("Add", [source, p + "tiny"], [p + "divisor"]),
        h.make_node("Div", [target, p + "divisor"], [share]),
    ]
    initializers = [
        constant(p + "sounding", np.array(-1.0e-12, np.float32)),
        constant(p + "far", np.array(1.0e30, np.float32)),
        constant(p + "row_shape", np.array([1, 1, BINS], np.int64)),
        constant(p + "column_shape", np.array([1, BINS, 1], np.int64)),
        constant(p + "margin", np.array(10.0 ** (NOISE_MARGIN_DB / 20.0), np.float32)),
        constant(p + "tiny", np.array(1e-30, np.float32)),
        constant(p + "relative_floor", np.array(RELATIVE_FLOOR, np.float32)),
        constant(p + "dense_margin", np.array(10.0 ** (DENSE_MARGIN_DB / 20.0), np.float32)),
        constant(p + "dense_bins",
                 (np.arange(BINS) * BIN_HZ >= DENSE_FROM_HZ).astype(np.float32).reshape(1, BINS, 1)),
    ]
    return nodes, initializers


def level_nodes():
    """spec -> "relative" [1, BINS, FRAMES] (magnitude over the frame's largest), "spectrum_power" (the
    magnitude's square), "nearby_power" [1, 1, FRAMES] and "level" [BINS, FRAMES] = log(1 + 100 relative)."""
    noise_nodes, noise_initializers = noise_floor_nodes("magnitude_noisy", "magnitude", "tonal_share")
    nodes = [
        h.make_node("Mul", ["spec", "spec"], ["power_planes"]),
        h.make_node("ReduceSum", ["power_planes", "axis_one"], ["power_raw"], keepdims=0),  # [1, BINS, FRAMES]
        h.make_node("Sqrt", ["power_raw"], ["magnitude_raw"]),
        h.make_node("IsNaN", ["magnitude_raw"], ["magnitude_nan"]),
        h.make_node("IsInf", ["magnitude_raw"], ["magnitude_inf"]),
        h.make_node("Or", ["magnitude_nan", "magnitude_inf"], ["magnitude_bad"]),
        h.make_node("Where", ["magnitude_bad", "zero", "magnitude_raw"], ["magnitude_noisy"]),
    ] + noise_nodes + [
        h.make_node("ReduceMax", ["magnitude"], ["frame_peak"], axes=[1], keepdims=1),
        h.make_node("Add", ["frame_peak", "tiny"], ["frame_scale"]),
        h.make_node("Div", ["magnitude", "frame_scale"], ["relative"]),
        # The shares of the parts are measured against the loudest frame within NEARBY frames.
        h.make_node("Mul", ["magnitude", "magnitude"], ["spectrum_power"]),
        h.make_node("ReduceSum", ["spectrum_power", "axis_one"], ["frame_power"], keepdims=1),
        h.make_node("MaxPool", ["frame_power"], ["nearby_peak"], kernel_shape=[2 * NEARBY + 1],
                    pads=[NEARBY, NEARBY]),
        h.make_node("Add", ["nearby_peak", "tiny"], ["nearby_power"]),
        h.make_node("Mul", ["relative", "log_scale"], ["scaled"]),
        h.make_node("Add", ["scaled", "one"], ["shifted"]),
        h.make_node("Log", ["shifted"], ["level_plane"]),
        h.make_node("Reshape", ["level_plane", "bins_frames"], ["level"]),
    ]
    initializers = noise_initializers + [
        constant("tiny", np.array(1e-30, np.float32)),
        constant("log_scale", np.array(LOG_SCALE, np.float32)),
    ]
    return nodes, initializers


def struck_hit_nodes(source, floor):
    """source [1, BINS, FRAMES] (the magnitudes without the steady floor), floor (the dense floor times its
    margin, high up only) -> "struck_hit" [1, 1, FRAMES]: 1 within STRUCK_NEAR frames of a struck drum's hit,
    and "struck_frame_power" (each frame's power). The other constants here are struck_claim_nodes', which runs
    once a part and shares them."""
    p = "struck_"
    nodes = [
        h.make_node("Mul", [source, source], [p + "power"]),
        h.make_node("ReduceSum", [p + "power", "axis_one"], [p + "frame_power"], keepdims=1),
        h.make_node("Min", [source, floor], [p + "floor_magnitude"]),
        h.make_node("Mul", [p + "floor_magnitude", p + "floor_magnitude"], [p + "floor_power"]),
        h.make_node("ReduceSum", [p + "floor_power", "axis_one"], [p + "floor_frame"], keepdims=1),
        h.make_node("Mul", [p + "frame_power", p + "floor_share"], [p + "floor_bound"]),
        h.make_node("Greater", [p + "floor_frame", p + "floor_bound"], [p + "filled_bool"]),
        h.make_node("Cast", [p + "filled_bool"], [p + "filled"], to=TP.FLOAT),
        # Filled through the STRUCK_LASTING frames from each frame on (the least of them), then near it.
        h.make_node("Neg", [p + "filled"], [p + "filled_negated"]),
        h.make_node("MaxPool", [p + "filled_negated"], [p + "lasting_negated"], kernel_shape=[STRUCK_LASTING],
                    pads=[0, STRUCK_LASTING - 1]),
        h.make_node("Neg", [p + "lasting_negated"], [p + "lasting"]),
        h.make_node("MaxPool", [p + "lasting"], [p + "hit"], kernel_shape=[2 * STRUCK_NEAR + 1],
                    pads=[STRUCK_NEAR, STRUCK_NEAR]),
    ]
    initializers = [
        constant(p + "floor_share", np.array(10.0 ** (STRUCK_FLOOR_DB / 10.0), np.float32)),
        constant(p + "before_pads", np.array([0, 0, STRUCK_RISE_FRAMES, 0, 0, 0], np.int64)),
        constant(p + "start", np.array([0], np.int64)),
        constant(p + "end", np.array([FRAMES], np.int64)),
        constant(p + "axis", np.array([2], np.int64)),
        constant(p + "onset_floor", np.array(STRUCK_ONSET_DB, np.float32)),
        constant(p + "present_floor", np.array(STRUCK_PRESENT_DB, np.float32)),
        constant(p + "numbers", np.arange(1, FRAMES + 1, dtype=np.float32).reshape(1, 1, FRAMES)),
    ]
    return nodes, initializers


def struck_claim_nodes(p, claim, share_db):
    """claim [1, BINS, FRAMES] -> p + "kept" [1, 1, FRAMES]: 0 where all of the claim (every bin) goes, from a
    frame where it took up a tone at a struck drum's hit (struck_hit_nodes) while holding less than share_db of
    the frame's power, through STRUCK_HELD frames or until it takes up a tone without one, else 1; and p +
    "power" (the power the claim holds), for gate_nodes."""
    s = "struck_"
    nodes = [
        h.make_node("Mul", ["spectrum_power", claim], [p + "claimed_power"]),
        h.make_node("ReduceSum", [p + "claimed_power", "axis_one"], [p + "power"], keepdims=1),
        h.make_node("Div", [p + "power", "nearby_power"], [p + "share"]),
        h.make_node("Add", [p + "share", "tiny"], [p + "share_floored"]),
        h.make_node("Log", [p + "share_floored"], [p + "share_log"]),
        h.make_node("Mul", [p + "share_log", "db_per_neper"], [p + "share_db"]),
        h.make_node("Pad", [p + "share_db", s + "before_pads"], [p + "share_db_padded"], mode="edge"),
        h.make_node("Slice", [p + "share_db_padded", s + "start", s + "end", s + "axis"], [p + "share_db_before"]),
        h.make_node("Sub", [p + "share_db", p + "share_db_before"], [p + "onset_db"]),
        h.make_node("Greater", [p + "onset_db", s + "onset_floor"], [p + "rises"]),
        h.make_node("Greater", [p + "share_db", s + "present_floor"], [p + "present"]),
        h.make_node("And", [p + "rises", p + "present"], [p + "onset_bool"]),
        h.make_node("Cast", [p + "onset_bool"], [p + "onset"], to=TP.FLOAT),
        h.make_node("Mul", [s + "frame_power", p + "small_share"], [p + "small_bound"]),
        h.make_node("Less", [p + "power", p + "small_bound"], [p + "small_bool"]),
        h.make_node("Cast", [p + "small_bool"], [p + "small"], to=TP.FLOAT),
        h.make_node("Mul", [p + "onset", s + "hit"], [p + "onset_at_hit"]),
        h.make_node("Mul", [p + "onset_at_hit", p + "small"], [p + "struck_onset"]),
        h.make_node("Sub", [p + "onset", p + "struck_onset"], [p + "clean_onset"]),
        # Which came last within STRUCK_HELD frames: each onset's frame number, the largest over the window.
        h.make_node("Mul", [p + "struck_onset", s + "numbers"], [p + "struck_numbered"]),
        h.make_node("Mul", [p + "clean_onset", s + "numbers"], [p + "clean_numbered"]),
        h.make_node("MaxPool", [p + "struck_numbered"], [p + "last_struck"], kernel_shape=[STRUCK_HELD + 1],
                    pads=[STRUCK_HELD, 0]),
        h.make_node("MaxPool", [p + "clean_numbered"], [p + "last_clean"], kernel_shape=[STRUCK_HELD + 1],
                    pads=[STRUCK_HELD, 0]),
        h.make_node("Greater", [p + "last_struck", p + "last_clean"], [p + "struck_bool"]),
        h.make_node("Cast", [p + "struck_bool"], [p + "struck"], to=TP.FLOAT),
        h.make_node("Sub", ["one", p + "struck"], [p + "kept"]),
    ]
    return nodes, [constant(p + "small_share", np.array(10.0 ** (share_db / 10.0), np.float32))]


def gate_nodes(p, claim, floor_db, power="spectrum_power", part_power=None, frame_kept=None):
    """claim [1, BINS, FRAMES] -> p + "gate" [1, 1, FRAMES] and p + "kept" (the claim where the gate is open):
    open where the part's power (power: of each bin, the spectrum's or what of it lasts), against the loudest
    frame nearby, stays above its floor long enough; a part that only holds another one's leftovers, or a quiet
    tail, does not open it. frame_kept [1, 1, FRAMES], 0 or 1, takes the claim out of its frames first (it
    multiplies the part's power and the gate, the same values as the claim times it, without a pass over
    every bin); part_power, the claim's power of `power` where it is known already, saves computing it."""
    nodes = []
    if part_power is None:
        part_power = p + ("part_power" if frame_kept is None else "claim_power")
        nodes += [
            h.make_node("Mul", [power, claim], [p + "claimed_power"]),
            h.make_node("ReduceSum", [p + "claimed_power", "axis_one"], [part_power], keepdims=1),
        ]
    gate = p + "gate"
    if frame_kept is not None:
        nodes.append(h.make_node("Mul", [part_power, frame_kept], [p + "part_power"]))
        gate = p + "gate_kept"
    nodes += [
        h.make_node("Div", [p + "part_power", "nearby_power"], [p + "share"]),
        h.make_node("AveragePool", [p + "share"], [p + "share_smoothed"], kernel_shape=[SHARE_FRAMES],
                    pads=[SHARE_FRAMES // 2, SHARE_FRAMES // 2], count_include_pad=0),
        h.make_node("Add", [p + "share_smoothed", "tiny"], [p + "share_floored"]),
        h.make_node("Log", [p + "share_floored"], [p + "share_log"]),
        h.make_node("Mul", [p + "share_log", "db_per_neper"], [p + "share_db"]),
        h.make_node("Sub", [p + "share_db", p + "floor"], [p + "above"]),
        h.make_node("Mul", [p + "above", "gate_slope"], [p + "above_scaled"]),
        h.make_node("Add", [p + "above_scaled", "half"], [p + "above_shifted"]),
        h.make_node("Clip", [p + "above_shifted", "zero", "one"], [p + "open"]),
        # An opening over time: open only through SUSTAINED frames in a row, then held GATE_HELD either side.
        h.make_node("Neg", [p + "open"], [p + "open_negated"]),
        h.make_node("MaxPool", [p + "open_negated"], [p + "sustained_negated"], kernel_shape=[SUSTAINED],
                    pads=[SUSTAINED // 2, SUSTAINED // 2]),
        h.make_node("Neg", [p + "sustained_negated"], [p + "sustained"]),
        h.make_node("MaxPool", [p + "sustained"], [p + "gate"], kernel_shape=[2 * GATE_HELD + 1],
                    pads=[GATE_HELD, GATE_HELD]),
    ]
    if frame_kept is not None:
        nodes.append(h.make_node("Mul", [p + "gate", frame_kept], [gate]))
    nodes.append(h.make_node("Mul", [claim, gate], [p + "kept"]))
    return nodes, [constant(p + "floor", np.array(floor_db, np.float32))]


def lasting_power_nodes(target):
    """"magnitude" -> target [1, BINS, FRAMES]: the power of what of each bin lasts LASTING_FRAMES frames (its
    opening over time: the least over each stretch of that length, then the most of those over the stretches
    that hold the frame). A drum's hit has fallen far within it; a held or decaying tone keeps its level from
    its first frame on."""
    p = "lasting_"
    reach = LASTING_FRAMES // 2
    nodes = [
        h.make_node("Reshape", ["magnitude", "plane_shape"], [p + "magnitude_4d"]),
        h.make_node("Neg", [p + "magnitude_4d"], [p + "negated"]),
        h.make_node("MaxPool", [p + "negated"], [p + "eroded_negated"], kernel_shape=[1, LASTING_FRAMES],
                    pads=[0, reach, 0, reach]),
        h.make_node("Neg", [p + "eroded_negated"], [p + "eroded"]),
        h.make_node("MaxPool", [p + "eroded"], [p + "opened_4d"], kernel_shape=[1, LASTING_FRAMES],
                    pads=[0, reach, 0, reach]),
        h.make_node("Reshape", [p + "opened_4d", "stem_shape"], [p + "magnitude"]),
        h.make_node("Mul", [p + "magnitude", p + "magnitude"], [target]),
    ]
    return nodes, []


def tail_nodes():
    """"melody_claim", "melody_frame_claim_4d" -> "melody_ringing" [1, BINS, FRAMES]: the claim, and the
    decaying partials of the tones it held within TAIL frames before."""
    nodes = [
        h.make_node("Add", ["spectrum_power", "tiny"], ["tail_power"]),
        h.make_node("Log", ["tail_power"], ["tail_log"]),
        h.make_node("Mul", ["tail_log", "db_per_neper"], ["tail_db_plane"]),
        h.make_node("Reshape", ["tail_db_plane", "plane_shape"], ["tail_db"]),
        h.make_node("Pad", ["tail_db", "tail_before_pads"], ["tail_db_padded"], mode="edge"),
        h.make_node("Slice", ["tail_db_padded", "tail_start", "tail_end", "tail_axis"], ["tail_db_before"]),
        h.make_node("Neg", ["tail_db"], ["tail_db_negated"]),
    ]
    more, initializers = frame_max_nodes("tail_lowest_", "tail_db_negated", "tail_lowest_negated", 0, RISE_AFTER)
    nodes += more + [
        h.make_node("Neg", ["tail_lowest_negated"], ["tail_db_after"]),
        h.make_node("Sub", ["tail_db_after", "tail_db_before"], ["tail_rise_db"]),
        h.make_node("Greater", ["tail_rise_db", "tail_rise_floor"], ["tail_rises_bool"]),
        h.make_node("Cast", ["tail_rises_bool"], ["tail_rises"], to=TP.FLOAT),
        # The melody's own onsets are not another tone's.
        h.make_node("Reshape", ["melody_claim", "plane_shape"], ["tail_melody_4d"]),
        h.make_node("Sub", ["one", "tail_melody_4d"], ["tail_unclaimed"]),
        h.make_node("Mul", ["tail_rises", "tail_unclaimed"], ["tail_other_rises"]),
    ]
    for source, target in (("tail_other_rises", "tail_rose"), ("melody_frame_claim_4d", "tail_held")):
        more, extra = frame_max_nodes(target + "_", source, target, TAIL, 0)
        nodes += more
        initializers += extra
    nodes += [
        h.make_node("Sub", ["one", "tail_rose"], ["tail_quiet"]),
        h.make_node("Mul", ["tail_held", "tail_quiet"], ["tail_quiet_held"]),
        # Only under the melody's next tone: where the melody rests, a tone that still sounds is another part's.
        h.make_node("Mul", ["tail_quiet_held", "melody_present"], ["tail_4d"]),
        h.make_node("Max", ["tail_4d", "tail_melody_4d"], ["melody_ringing_4d"]),
        h.make_node("Reshape", ["melody_ringing_4d", "stem_shape"], ["melody_ringing"]),
    ]
    initializers += [
        constant("tail_before_pads", np.array([0, 0, 0, RISE_BEFORE, 0, 0, 0, 0], np.int64)),
        constant("tail_start", np.array([0], np.int64)),
        constant("tail_end", np.array([FRAMES], np.int64)),
        constant("tail_axis", np.array([3], np.int64)),
        constant("tail_rise_floor", np.array(RISE_DB, np.float32)),
    ]
    return nodes, initializers


def stem_model(learned=False):
    """learned: the note models hear through the note network (the accompaniment and the claims above)."""
    nodes, initializers = level_nodes()
    initializers += shared_initializers() + [
        constant("db_per_neper", np.array(10.0 / math.log(10.0), np.float32)),
        constant("gate_slope", np.array(GATE_SLOPE, np.float32)),
    ]

    def add(part):
        more, extra = part
        nodes.extend(more)
        initializers.extend(extra)

    def remove(claim, source, target, shadow=0):
        """target = source * (1 - claim), and its level for the next tracker. With a shadow, the claim is
        widened by that many bins first: the flanks of a claimed partial are not another part's."""
        if shadow:
            nodes.extend([
                h.make_node("Reshape", [claim, "plane_shape"], [target + "_claim_4d"]),
                h.make_node("MaxPool", [target + "_claim_4d"], [target + "_shadow_4d"],
                            kernel_shape=[2 * shadow + 1, 1], pads=[shadow, 0, shadow, 0]),
                h.make_node("Reshape", [target + "_shadow_4d", "stem_shape"], [target + "_shadow"]),
            ])
            claim = target + "_shadow"
        nodes.extend([
            h.make_node("Sub", ["one", claim], [target + "_free"]),
            h.make_node("Mul", [source, target + "_free"], [target]),
            h.make_node("Reshape", [target, "bins_frames"], [target + "_plane"]),
            h.make_node("Mul", ["level", target + "_plane"], [target + "_level"]),
        ])

    add(tracker_nodes("melody_", MELODY, "level", MELODY_FIRST_LEARNED if learned else MELODY_FIRST,
                      ((OCTAVE, SUB_WEIGHT, SUB_MARGIN), (TWELFTH, SUB_WEIGHT, SUB_MARGIN)),
                      MELODY_LEAD, MELODY_FOLLOW))
    add(comb_nodes("melody_", MELODY_NARROW if learned else MELODY))
    add(tail_nodes())
    # The bass is looked for without the melody's ringing tones, but where its partials lie under them they
    # are the bass's.
    remove("melody_claim", "one", "after_claim", SHADOW)
    remove("melody_ringing", "one", "after_melody", SHADOW)
    add(tracker_nodes("bass_", BASS, "after_melody_level", follow=BASS_FOLLOW))
    add(comb_nodes("bass_", BASS, ("magnitude", BASS_FALL) if learned else None))
    nodes += [
        h.make_node("Mul", ["bass_claim", "after_claim"], ["bass_own"]),
        h.make_node("Sub", ["one", "bass_own"], ["bass_free"]),
        h.make_node("Mul", ["melody_ringing", "bass_free"], ["melody_ringing_free"]),
        h.make_node("Max", ["melody_claim", "melody_ringing_free"], ["melody_whole"]),
    ]
    # A bass claim limited to what it explains leaves the rest of its bins whole to the accompaniment.
    remove("bass_claim", "after_melody", "rest", 0 if learned else SHADOW)
    if not learned:
        # The accompaniment: up to CHORD_TONES further tones, each found in what the ones before leave; what
        # none of them explains (the noise of attacks and breaths, leftovers of the melody's and the bass's
        # partials) goes to the drums.
        left = "rest"
        claims = []
        for k in range(CHORD_TONES):
            q = "chord%d_" % k
            add(tracker_nodes(q, CHORD, left + "_level"))
            add(comb_nodes(q, CHORD))
            nodes.append(h.make_node("Mul", [q + "claim", left], [q + "own"]))
            claims.append(q + "own")
            remove(q + "claim", left, q + "left")
            left = q + "left"
        nodes.append(h.make_node("Sum", claims, ["chords_own"]))
    accompaniment_power = "spectrum_power"
    if learned:
        add(lasting_power_nodes("lasting_power"))
        accompaniment_power = "lasting_power"
    chords = "rest" if learned else "chords_own"
    melody_power = chords_kept = melody_kept = None
    if learned:
        # What the melody or the accompaniment took up at a struck drum's hit goes to the drums.
        add(struck_hit_nodes("noise_steady_clean", "noise_local_margin_high"))
        add(struck_claim_nodes("struck_melody_", "melody_whole", STRUCK_SHARES_DB["melody"]))
        add(struck_claim_nodes("struck_chords_", chords, STRUCK_SHARES_DB["chords"]))
        melody_power, melody_kept, chords_kept = "struck_melody_power", "struck_melody_kept", "struck_chords_kept"
    add(gate_nodes("melody_gate_", "melody_whole", FLOORS_DB["melody"], part_power=melody_power,
                   frame_kept=melody_kept))
    add(gate_nodes("bass_gate_", "bass_own", FLOORS_DB["bass"], accompaniment_power))
    add(gate_nodes("chords_gate_", chords, FLOORS_DB["chords"], accompaniment_power, frame_kept=chords_kept))
    nodes += [
        h.make_node("Mul", ["melody_gate_kept", "tonal_share"], ["melody_tonal"]),
        h.make_node("Mul", ["bass_gate_kept", "tonal_share"], ["bass_tonal"]),
        h.make_node("Mul", ["chords_gate_kept", "tonal_share"], ["chords_tonal"]),
        h.make_node("Sum", ["melody_tonal", "bass_tonal", "chords_tonal"], ["kept"]),
    ]
    tonal = ["melody_tonal", "chords_tonal", "bass_tonal"]
    if learned and stem_net.USED:
        # The network decides, frame by frame, whether the melody tracker's claim is the melody's or a chord's.
        more, extra, tonal = stem_net.stem_net_nodes(tonal, "level_plane")
        add((more, extra))
    nodes += [
        h.make_node("Sub", ["one", "kept"], ["drums_raw"]),
        h.make_node("Relu", ["drums_raw"], ["drums"]),
        h.make_node("Concat", [tonal[0], tonal[2], "drums", tonal[1]], ["stems"],
                    axis=0),  # [4, BINS, FRAMES]
        h.make_node("Reshape", ["stems", "stem_plane_shape"], ["stem_planes"]),  # [1, 4, 1, BINS, FRAMES]
        h.make_node("ConstantOfShape", ["stem_plane_shape"], ["imaginary"],
                    value=h.make_tensor("imaginary_value", TP.FLOAT, [1], [0.0])),
        h.make_node("Concat", ["stem_planes", "imaginary", "stem_planes", "imaginary"], ["masks"], axis=2),
    ]
    initializers += [constant("stem_plane_shape", np.array([1, 4, 1, BINS, FRAMES], np.int64))]
    return finish("stems", nodes,
                  [h.make_tensor_value_info("spec", TP.FLOAT, [1, 4, BINS, FRAMES])],
                  [h.make_tensor_value_info("masks", TP.FLOAT, [1, 4, 4, BINS, FRAMES])], initializers)
