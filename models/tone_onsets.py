"""Where a tone map's notes begin: a note that swells in slowly (a bowed string, a pad, a sung note) crosses
its half-amplitude edge in the long window well after it began, so its start moves back to where its energy
rose out of the quiet.

The long window (4096 points, 186 ms) places a sharp attack's start on that crossing, but a swell of 200 ms
crosses 100 ms or more after it began. The 1024-point window follows a swell closely in time but hears pitch
coarsely, so a frame before the crossing belongs to the note only while
  - its 1024-point level lies at most EARLY_DEPTH below the level it reaches soon after, and does not fall
    from the frame before unless it rose out of the quiet within RISEN_REACH frames (a swell wavers on its
    way up; a level that falls without having risen is another sound fading out of the wide band),
  - its 4096-point level lies at most LONG_DEPTH below its own and the long window hears the key as a
    spectral peak,
  - no sounding note within NEARBY_KEYS keys is louder in the 1024-point band (its sound covers this key's).
The start moves to the frame after the last one before the crossing that does not belong, when there is one
within EARLY_REACH frames, and only for a swell: at the crossing the short window must still be well below
the level it reaches (SWELL_GAP) and must not have jumped by SHARP_RISE over a few frames (a sharp attack
right after a neighbour's note, heard through the wide band) unless it jumped out of its own wavering: it
rose out of the quiet, and its dip stayed within EARLY_DEPTH of the level it reaches.
"""

import math

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant

C11_FRAMES = 690
FEATURE_UNITS_PER_DB = 1.0 / (2.5 * 20.0 / math.log(10.0))
EARLY_DEPTH = 26.0 * FEATURE_UNITS_PER_DB
LONG_DEPTH = 30.0 * FEATURE_UNITS_PER_DB
FALL_TOLERANCE = 1.5 * FEATURE_UNITS_PER_DB
NEARBY_KEYS = 2
COVERED_MARGIN = 2.0 * FEATURE_UNITS_PER_DB
LEVEL_AHEAD = 24
EARLY_REACH = 16
# A swell wavers soon after it rose (151 ms); the note before in a legato line rose longer ago.
RISEN_REACH = 13
SWELL_GAP = 4.0 * FEATURE_UNITS_PER_DB
SHARP_RISE = 12.0 * FEATURE_UNITS_PER_DB
SHARP_BEFORE = 3
SHARP_AFTER = 2
FAR = 1.0e6


def key_levels_nodes(level, target):
    """level [B, T, 264] -> target [B, T, 88]: each key's loudest bin."""
    return [
        h.make_node("Reshape", [level, target + "_key_shape"], [target + "_bins"]),
        h.make_node("ReduceMax", [target + "_bins"], [target], axes=[3], keepdims=0),
    ], [constant(target + "_key_shape", np.array([0, 0, 88, 3], np.int64))]


def by_time_pool_nodes(source, target, before, after, lowest=False):
    """source [B, 88, T] -> target: the largest (lowest: smallest) value over frames t - before .. t + after,
    frames outside the tile left out."""
    if not lowest:
        return [h.make_node("MaxPool", [source], [target], kernel_shape=[before + after + 1],
                            pads=[before, after], strides=[1])]
    return [
        h.make_node("Neg", [source], [target + "_negated"]),
        h.make_node("MaxPool", [target + "_negated"], [target + "_negated_max"],
                    kernel_shape=[before + after + 1], pads=[before, after], strides=[1]),
        h.make_node("Neg", [target + "_negated_max"], [target]),
    ]


def belonging_nodes(p, held, short_key, long_level, long_is_peak):
    """-> p + "belongs" [B, 88, T]: the frames that may lie between a swell's start and its crossing."""
    long_nodes, long_initializers = key_levels_nodes(long_level, p + "long_key")
    peak_nodes, peak_initializers = key_levels_nodes(long_is_peak, p + "long_peak")
    nodes = long_nodes + peak_nodes + [
        h.make_node("Transpose", [short_key], [p + "short"], perm=[0, 2, 1]),
        h.make_node("Transpose", [p + "long_key"], [p + "long"], perm=[0, 2, 1]),
        h.make_node("Transpose", [p + "long_peak"], [p + "long_peak_by_time"], perm=[0, 2, 1]),
    ] + by_time_pool_nodes(p + "short", p + "short_ahead", 0, LEVEL_AHEAD) \
      + by_time_pool_nodes(p + "long", p + "long_ahead", 0, LEVEL_AHEAD) + [
        h.make_node("Sub", [p + "short_ahead", p + "early_depth"], [p + "short_floor"]),
        h.make_node("GreaterOrEqual", [p + "short", p + "short_floor"], [p + "short_near"]),
        h.make_node("Pad", [p + "short", p + "one_before", p + "silent"], [p + "short_padded"], mode="constant"),
        h.make_node("Slice", [p + "short_padded", p + "first", p + "frames", p + "time_axis"],
                    [p + "short_previous"]),
        h.make_node("Sub", [p + "short_previous", p + "fall_tolerance"], [p + "short_lowest"]),
        h.make_node("GreaterOrEqual", [p + "short", p + "short_lowest"], [p + "steady"]),
        # A swell may waver on its way up, once it has risen out of the quiet; another sound's fade has not.
        h.make_node("Not", [p + "short_near"], [p + "short_quiet"]),
        h.make_node("Cast", [p + "short_quiet"], [p + "short_quiet_value"], to=TP.FLOAT),
        h.make_node("MaxPool", [p + "short_quiet_value"], [p + "quiet_before"], kernel_shape=[RISEN_REACH + 1],
                    pads=[RISEN_REACH, 0], strides=[1]),
        h.make_node("Greater", [p + "quiet_before", p + "zero"], [p + "risen_from_quiet"]),
        h.make_node("Or", [p + "steady", p + "risen_from_quiet"], [p + "not_falling"]),
        h.make_node("Sub", [p + "long_ahead", p + "long_depth"], [p + "long_floor"]),
        h.make_node("GreaterOrEqual", [p + "long", p + "long_floor"], [p + "long_near"]),
        h.make_node("Greater", [p + "long_peak_by_time", p + "half"], [p + "is_peak"]),
        # Keys are the pooled axis here: [B, T, 88].
        h.make_node("Greater", [held, p + "zero"], [p + "held_sounds"]),
        h.make_node("Where", [p + "held_sounds", short_key, p + "silent"], [p + "sounding_short"]),
        h.make_node("MaxPool", [p + "sounding_short"], [p + "sounding_nearby"], kernel_shape=[2 * NEARBY_KEYS + 1],
                    pads=[NEARBY_KEYS, NEARBY_KEYS], strides=[1]),
        h.make_node("Add", [short_key, p + "covered_margin"], [p + "short_uncovered"]),
        h.make_node("LessOrEqual", [p + "sounding_nearby", p + "short_uncovered"], [p + "uncovered_by_key"]),
        h.make_node("Transpose", [p + "uncovered_by_key"], [p + "uncovered"], perm=[0, 2, 1]),
        h.make_node("And", [p + "short_near", p + "not_falling"], [p + "short_holds"]),
        h.make_node("And", [p + "long_near", p + "is_peak"], [p + "long_holds"]),
        h.make_node("And", [p + "short_holds", p + "long_holds"], [p + "both_hold"]),
        h.make_node("And", [p + "both_hold", p + "uncovered"], [p + "belongs"]),
    ]
    initializers = long_initializers + peak_initializers + [
        constant(p + "early_depth", np.array(EARLY_DEPTH, np.float32)),
        constant(p + "long_depth", np.array(LONG_DEPTH, np.float32)),
        constant(p + "fall_tolerance", np.array(FALL_TOLERANCE, np.float32)),
        constant(p + "covered_margin", np.array(COVERED_MARGIN, np.float32)),
        constant(p + "half", np.array(0.5, np.float32)),
    ]
    return nodes, initializers


def moved_start_nodes(p):
    """-> p + "moved_start" [B, 88, T]: at each crossing of a swell, the frame its start moves to; FAR
    elsewhere."""
    nodes = [
        # The last frame at or before t (over EARLY_REACH frames) that does not belong; before the tile lies
        # silence, frame -1.
        h.make_node("Not", [p + "belongs"], [p + "fails"]),
        h.make_node("Where", [p + "fails", p + "frame_index", p + "far_before"], [p + "failing_frame"]),
        h.make_node("Pad", [p + "failing_frame", p + "reach_before", p + "before_tile"], [p + "failing_padded"],
                    mode="constant"),
        h.make_node("MaxPool", [p + "failing_padded"], [p + "last_failing"], kernel_shape=[EARLY_REACH + 1],
                    strides=[1]),
        h.make_node("Add", [p + "last_failing", p + "one"], [p + "start"]),
        h.make_node("Greater", [p + "start", p + "far_before_half"], [p + "has_start"]),
        h.make_node("Pad", [p + "held", p + "one_before", p + "silent"], [p + "held_padded"], mode="constant"),
        h.make_node("Slice", [p + "held_padded", p + "first", p + "frames", p + "time_axis"], [p + "held_previous"]),
        h.make_node("Greater", [p + "held", p + "zero"], [p + "sounds"]),
        h.make_node("LessOrEqual", [p + "held_previous", p + "zero"], [p + "was_silent"]),
        h.make_node("And", [p + "sounds", p + "was_silent"], [p + "crossing"]),
        h.make_node("Sub", [p + "short_ahead", p + "short"], [p + "short_to_come"]),
        h.make_node("Greater", [p + "short_to_come", p + "swell_gap"], [p + "still_swelling"]),
    ] + by_time_pool_nodes(p + "short", p + "short_recent_lowest", SHARP_BEFORE, 0, lowest=True) \
      + by_time_pool_nodes(p + "short", p + "short_soon", 0, SHARP_AFTER) + [
        h.make_node("Sub", [p + "short_soon", p + "short_recent_lowest"], [p + "short_jump"]),
        h.make_node("Less", [p + "short_jump", p + "sharp_rise"], [p + "gentle"]),
        # A jump out of a swell's own wavering (it rose out of the quiet, and fell not that far) is no attack.
        h.make_node("Sub", [p + "short_ahead", p + "early_depth"], [p + "short_floor_here"]),
        h.make_node("GreaterOrEqual", [p + "short_recent_lowest", p + "short_floor_here"], [p + "shallow_dip"]),
        h.make_node("And", [p + "shallow_dip", p + "risen_from_quiet"], [p + "wavering"]),
        h.make_node("Or", [p + "gentle", p + "wavering"], [p + "not_sharp"]),
        h.make_node("And", [p + "still_swelling", p + "not_sharp"], [p + "swells"]),
        h.make_node("And", [p + "has_start", p + "swells"], [p + "swell_start"]),
        h.make_node("And", [p + "crossing", p + "swell_start"], [p + "moves"]),
        h.make_node("Where", [p + "moves", p + "start", p + "far_after"], [p + "moved_start"]),
    ]
    initializers = [
        constant(p + "frame_index", np.arange(C11_FRAMES, dtype=np.float32).reshape(1, 1, C11_FRAMES)),
        constant(p + "reach_before", np.array([0, 0, EARLY_REACH, 0, 0, 0], np.int64)),
        constant(p + "before_tile", np.array(-1.0, np.float32)),
        constant(p + "one", np.array(1.0, np.float32)),
        constant(p + "far_before", np.array(-FAR, np.float32)),
        constant(p + "far_before_half", np.array(-FAR / 2, np.float32)),
        constant(p + "far_after", np.array(FAR, np.float32)),
        constant(p + "swell_gap", np.array(SWELL_GAP, np.float32)),
        constant(p + "sharp_rise", np.array(SHARP_RISE, np.float32)),
    ]
    return nodes, initializers


def early_onset_nodes(held, short_key, long_level, long_is_peak, target):
    """held [B, T, 88] logits, short_key [B, T, 88] (1024-point key levels), long_level [B, T, 264] and
    long_is_peak [B, T, 264] (float 0/1) of the 4096-point fundamental -> target [B, T, 88]: held, with the
    frames from each moved start up to its crossing raised to sounding."""
    p = target + "_"
    belong_nodes, belong_initializers = belonging_nodes(p, held, short_key, long_level, long_is_peak)
    start_nodes, start_initializers = moved_start_nodes(p)
    nodes = [h.make_node("Transpose", [held], [p + "held"], perm=[0, 2, 1])] + belong_nodes + start_nodes + [
        # A frame is raised when a crossing within EARLY_REACH frames after it has moved its start to it or
        # before it.
    ] + by_time_pool_nodes(p + "moved_start", p + "soonest_start", 0, EARLY_REACH, lowest=True) + [
        h.make_node("LessOrEqual", [p + "soonest_start", p + "frame_index"], [p + "raised"]),
        h.make_node("Where", [p + "raised", p + "sounding", p + "far_before"], [p + "raise"]),
        h.make_node("Max", [p + "held", p + "raise"], [p + "result"]),
        h.make_node("Transpose", [p + "result"], [target], perm=[0, 2, 1]),
    ]
    initializers = belong_initializers + start_initializers + [
        constant(p + "one_before", np.array([0, 0, 1, 0, 0, 0], np.int64)),
        constant(p + "silent", np.array(-10.0, np.float32)),
        constant(p + "first", np.array([0], np.int64)),
        constant(p + "frames", np.array([C11_FRAMES], np.int64)),
        constant(p + "time_axis", np.array([2], np.int64)),
        constant(p + "zero", np.array(0.0, np.float32)),
        constant(p + "sounding", np.array(6.0, np.float32)),
    ]
    return nodes, initializers
