"""How a tone map holds a steady tone through a dip: a held or looped sound whose level dips and comes back
(two detuned oscillators beating, a layered sample, the wavering of an ensemble) falls under the long window's
edge for a moment, and its return rises in the short window like a new stroke. Neither is a new note unless
the tone went quiet in between.

The short (1024-point) window tells a dip from a release: a key that stops sounding for at most 2 * BRIDGE_REACH
frames while its short-window level stays within BRIDGE_DEPTH of its loudest nearby keeps sounding. A tone
struck again falls that far before the stroke, or comes back louder than it was before it fell.
"""

import math

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant

FEATURE_UNITS_PER_DB = 1.0 / (2.5 * 20.0 / math.log(10.0))
BRIDGE_REACH = 7
# The dip of a looped sample or of two beating oscillators reaches 26 dB in the short window.
BRIDGE_DEPTH = 26.0 * FEATURE_UNITS_PER_DB
# A stroke brings the short window to within RETURN_NEAR of the level it keeps within RETURN_FRAMES frames;
# the return of a beating or a swell of a looped sample takes longer.
RETURN_FRAMES = 4
RETURN_NEAR = 6.0 * FEATURE_UNITS_PER_DB
RETURN_SPAN = 16
# Where at least two sounding keys, and half of them, dip by TOGETHER_DIP at once, the notes were played
# again (a chord struck anew): there a dip ends the notes and a slow rise starts them.
TOGETHER_DIP = 6.0 * FEATURE_UNITS_PER_DB
# A stroke brings the key above the level it had before it fell: the level it reaches within FRESH_AHEAD
# frames lies above the loudest of frames t - FRESH_BEFORE .. t - FRESH_SKIP - 1 (before the rise). A dip of
# a steady tone comes back no louder than it was; a ringing note struck again has decayed since its last
# stroke. (Asking for 3 dB more lost the strokes of chords repeated every half second.)
FRESH_AHEAD = 4
FRESH_BEFORE = 24
FRESH_SKIP = 5


def bridge_nodes(held, short_near, target):
    """held [B, T, 88] logits, short_near [B, 88, T] (the short-window key levels, by time) -> target
    [B, T, 88]: held with the dips of a sounding key filled."""
    p = target + "_"
    window = 2 * BRIDGE_REACH + 1
    slow_nodes, slow_initializers = slow_return_nodes(short_near, p + "slow")
    together_nodes, together_initializers = together_nodes_of(p + "closes", short_near, p + "loudest_nearby",
                                                              p + "together")
    nodes = [
        h.make_node("Transpose", [held], [p + "by_time"], perm=[0, 2, 1]),
        # A closing over time: positive wherever the gap between two sounding stretches is short enough.
        h.make_node("MaxPool", [p + "by_time"], [p + "dilated"], kernel_shape=[window],
                    pads=[BRIDGE_REACH, BRIDGE_REACH], strides=[1]),
        h.make_node("Neg", [p + "dilated"], [p + "dilated_negated"]),
        h.make_node("MaxPool", [p + "dilated_negated"], [p + "closed_negated"], kernel_shape=[window],
                    pads=[BRIDGE_REACH, BRIDGE_REACH], strides=[1]),
        h.make_node("Neg", [p + "closed_negated"], [p + "closed"]),
        h.make_node("Greater", [p + "closed", p + "zero"], [p + "closes"]),
        h.make_node("MaxPool", [short_near], [p + "loudest_nearby"], kernel_shape=[window],
                    pads=[BRIDGE_REACH, BRIDGE_REACH], strides=[1]),
        h.make_node("Sub", [p + "loudest_nearby", p + "depth"], [p + "dip_floor"]),
        h.make_node("GreaterOrEqual", [short_near, p + "dip_floor"], [p + "shallow"]),
    ] + slow_nodes + together_nodes + [
        h.make_node("Or", [p + "shallow", p + "slow"], [p + "dip"]),
        h.make_node("Not", [p + "together"], [p + "alone"]),
        h.make_node("And", [p + "dip", p + "alone"], [p + "dip_alone"]),
        # A gap is filled whole or not at all: a part filled would leave a shorter gap and a note in it.
        h.make_node("LessOrEqual", [p + "by_time", p + "zero"], [p + "silent"]),
        h.make_node("And", [p + "closes", p + "silent"], [p + "in_gap"]),
        h.make_node("Not", [p + "dip_alone"], [p + "no_dip"]),
        h.make_node("And", [p + "in_gap", p + "no_dip"], [p + "unfillable"]),
        h.make_node("Cast", [p + "unfillable"], [p + "unfillable_value"], to=TP.FLOAT),
        h.make_node("MaxPool", [p + "unfillable_value"], [p + "unfillable_near"], kernel_shape=[2 * window - 1],
                    pads=[window - 1, window - 1], strides=[1]),
        h.make_node("LessOrEqual", [p + "unfillable_near", p + "zero"], [p + "fillable"]),
        h.make_node("And", [p + "closes", p + "dip_alone"], [p + "dip_gap"]),
        h.make_node("And", [p + "dip_gap", p + "fillable"], [p + "fills"]),
        h.make_node("Max", [p + "by_time", p + "closed"], [p + "filled"]),
        h.make_node("Where", [p + "fills", p + "filled", p + "by_time"], [p + "result"]),
        h.make_node("Transpose", [p + "result"], [target], perm=[0, 2, 1]),
    ]
    initializers = slow_initializers + together_initializers + [
        constant(p + "zero", np.array(0.0, np.float32)),
        constant(p + "depth", np.array(BRIDGE_DEPTH, np.float32)),
    ]
    return nodes, initializers


def slow_return_nodes(short_near, target):
    """short_near [B, 88, T] -> target (bool, same shape): RETURN_FRAMES frames on, the level still lies more
    than RETURN_NEAR below the loudest it reaches over the RETURN_SPAN frames after that."""
    p = target + "_"
    nodes = [
        h.make_node("Pad", [short_near, p + "ahead_pads", p + "quiet"], [p + "padded"], mode="constant"),
        h.make_node("Slice", [p + "padded", p + "start", p + "end", p + "time_axis"], [p + "later"]),
        h.make_node("MaxPool", [p + "later"], [p + "loudest_later"], kernel_shape=[RETURN_SPAN + 1],
                    pads=[0, RETURN_SPAN], strides=[1]),
        h.make_node("Sub", [p + "loudest_later", p + "near"], [p + "later_floor"]),
        h.make_node("Less", [p + "later", p + "later_floor"], [target]),
    ]
    initializers = [
        constant(p + "ahead_pads", np.array([0, 0, 0, 0, 0, RETURN_FRAMES], np.int64)),
        constant(p + "quiet", np.array(-10.0, np.float32)),
        constant(p + "start", np.array([RETURN_FRAMES], np.int64)),
        constant(p + "end", np.array([1 << 30], np.int64)),
        constant(p + "time_axis", np.array([2], np.int64)),
        constant(p + "near", np.array(RETURN_NEAR, np.float32)),
    ]
    return nodes, initializers


def quick_rise_nodes(short_near, target):
    """short_near [B, 88, T] -> target (bool, same shape): the level lies within RETURN_NEAR of the loudest it
    reaches over the next RETURN_SPAN frames (a rise that got there is a stroke, not a slow return)."""
    p = target + "_"
    nodes = [
        h.make_node("MaxPool", [short_near], [p + "loudest_ahead"], kernel_shape=[RETURN_SPAN + 1],
                    pads=[0, RETURN_SPAN], strides=[1]),
        h.make_node("Sub", [p + "loudest_ahead", p + "near"], [p + "floor"]),
        h.make_node("GreaterOrEqual", [short_near, p + "floor"], [target]),
    ]
    return nodes, [constant(p + "near", np.array(RETURN_NEAR, np.float32))]


def together_nodes_of(sounding, short_near, loudest_nearby, target):
    """sounding [B, 88, T] bool, short_near and loudest_nearby [B, 88, T] -> target [B, 1, T] bool: frames where
    at least two sounding keys, and at least half of them, lie TOGETHER_DIP below their loudest nearby."""
    p = target + "_"
    nodes = [
        h.make_node("Sub", [loudest_nearby, p + "dip"], [p + "dip_level"]),
        h.make_node("Less", [short_near, p + "dip_level"], [p + "dipping"]),
        h.make_node("And", [p + "dipping", sounding], [p + "sounding_dipping"]),
        h.make_node("Cast", [p + "sounding_dipping"], [p + "dipping_count"], to=TP.FLOAT),
        h.make_node("Cast", [sounding], [p + "sounding_count"], to=TP.FLOAT),
        h.make_node("ReduceSum", [p + "dipping_count", p + "key_axis"], [p + "dipping_keys"], keepdims=1),
        h.make_node("ReduceSum", [p + "sounding_count", p + "key_axis"], [p + "sounding_keys"], keepdims=1),
        h.make_node("Mul", [p + "dipping_keys", p + "two"], [p + "dipping_twice"]),
        h.make_node("GreaterOrEqual", [p + "dipping_twice", p + "sounding_keys"], [p + "half"]),
        h.make_node("GreaterOrEqual", [p + "dipping_keys", p + "two"], [p + "several"]),
        h.make_node("And", [p + "half", p + "several"], [target]),
    ]
    return nodes, [constant(p + "dip", np.array(TOGETHER_DIP, np.float32)),
                   constant(p + "two", np.array(2.0, np.float32)),
                   constant(p + "key_axis", np.array([1], np.int64))]


def fresh_level_nodes(short_near, target):
    """short_near [B, 88, T] -> target (bool, same shape): the loudest of frames t .. t + FRESH_AHEAD lies
    above the loudest of frames t - FRESH_BEFORE .. t - FRESH_SKIP - 1."""
    p = target + "_"
    nodes = [
        h.make_node("MaxPool", [short_near], [p + "soon"], kernel_shape=[FRESH_AHEAD + 1],
                    pads=[0, FRESH_AHEAD], strides=[1]),
        h.make_node("Pad", [short_near, p + "before_pads", p + "quiet"], [p + "padded"], mode="constant"),
        h.make_node("MaxPool", [p + "padded"], [p + "before_padded"], kernel_shape=[FRESH_BEFORE - FRESH_SKIP],
                    strides=[1]),
        h.make_node("Slice", [p + "before_padded", p + "first", p + "frames", p + "time_axis"], [p + "before"]),
        h.make_node("Greater", [p + "soon", p + "before"], [target]),
    ]
    initializers = [
        constant(p + "before_pads", np.array([0, 0, FRESH_BEFORE, 0, 0, 0], np.int64)),
        constant(p + "quiet", np.array(-10.0, np.float32)),
        constant(p + "first", np.array([0], np.int64)),
        constant(p + "frames", np.array([-FRESH_SKIP - 1], np.int64)),
        constant(p + "time_axis", np.array([2], np.int64)),
    ]
    return nodes, initializers
