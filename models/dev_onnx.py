"""Shared building blocks of the development models: ONNX graph helpers and file writing.

Every model is opset 13 with IR version 7, built from constants only (no random numbers), so two runs of the
generators write byte-identical files.
"""

import os

import numpy as np
import onnx
from onnx import TensorProto as TP
from onnx import helper as h
from onnx import numpy_helper as nh

OPSET = 13
SAMPLE_RATE = 22050


def constant(name, array):
    return nh.from_array(np.asarray(array), name)


def planar_pools(nodes, initializers):
    """Every one-dimensional MaxPool and AveragePool [N, C, L] as the same pool over [N, 1, C, L] with a kernel
    one row high: the same values bit for bit, and the runtime's two-dimensional pooling is several times
    faster than its one-dimensional one (a 17-frame maximum over the 264 bins of a tile: 1.6 against 0.4 ms)."""
    rewritten, axis = [], "planar_pool_axis"
    for node in nodes:
        attributes = {a.name: h.get_attribute_value(a) for a in node.attribute}
        kernel = attributes.get("kernel_shape", [])
        if node.op_type not in ("MaxPool", "AveragePool") or len(kernel) != 1 or len(node.output) != 1:
            rewritten.append(node)
            continue
        pads = attributes.pop("pads", [0, 0])
        attributes.update(kernel_shape=[1, kernel[0]], pads=[0, pads[0], 0, pads[1]],
                          strides=[1] + list(attributes.get("strides", [1])))
        if "dilations" in attributes:
            attributes["dilations"] = [1] + list(attributes["dilations"])
        source, target = node.input[0], node.output[0]
        rewritten += [h.make_node("Unsqueeze", [source, axis], [target + "_planar_in"]),
                      h.make_node(node.op_type, [target + "_planar_in"], [target + "_planar"], **attributes),
                      h.make_node("Squeeze", [target + "_planar", axis], [target])]
    if len(rewritten) != len(nodes) and all(i.name != axis for i in initializers):
        initializers = initializers + [constant(axis, np.array([1], np.int64))]
    return rewritten, initializers


def finish(graph_name, nodes, inputs, outputs, initializers):
    nodes, initializers = planar_pools(nodes, initializers)
    graph = h.make_graph(nodes, graph_name, inputs, outputs, initializers)
    model = h.make_model(graph, opset_imports=[h.make_opsetid("", OPSET)], producer_name="nurvo-dev-engine",
                         producer_version="1")
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def tensor(name, dims):
    return h.make_tensor_value_info(name, TP.FLOAT, dims)


def write_atomically(path, data):
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


# ---------------------------------------------------------------------------------------------------------
# Shared pitch logic. Both note models see, per frame, a level per third-of-a-semitone bin k (bin 3p + 1 is
# MIDI 21 + p). A semitone sounds where one of its three bins is a local maximum over pitch, lies no more
# than `relative_floor` below the loudest bin of its frame and above `absolute_floor`; its level relative to
# its own maximum over +-16 frames then crosses `edge_level` (half amplitude) at the tone's start and end,
# which centres onsets and offsets even where the analysis windows are long.

def gate_logit_nodes(prefix, level, frame_level, edge_level, relative_floor, absolute_floor, steepness,
                     fade_level=None):
    """level: [N, T, X] -> prefix + "gated" [N, T, X]: the smallest of the edge, frame and absolute logits
    (at most 10). frame_level [N, T, *] gives each frame's loudest value. fade_level: how far below its level
    of the last 16 frames a tone may have decayed and still sound (None: edge_level, as towards the next 16)."""
    p = prefix
    if fade_level is None:
        nodes = [
            h.make_node("Transpose", [level], [p + "by_time"], perm=[0, 2, 1]),
            h.make_node("MaxPool", [p + "by_time"], [p + "time_max_t"], kernel_shape=[33], pads=[16, 16],
                        strides=[1]),
            h.make_node("Transpose", [p + "time_max_t"], [p + "time_max"], perm=[0, 2, 1]),
        ]
    else:
        # A decaying tone (a plucked string, a struck key) may lose more than half its level within the
        # window: it sounds on while it stays above fade_level of its level over the last 16 frames, unless it
        # halves within 4 (a release). Only the level to come decides where it starts.
        # The 17 frames ahead of t are the 17 behind t + 16: one pool over the level padded by 16 frames of
        # nothing on both sides gives both. The pools run down the frames of the level as one plane
        # [N, 1, T, X]: the same values as over its transpose, without the two transposes of the whole level.
        nodes = [
            h.make_node("Unsqueeze", [level, p + "plane_axis"], [p + "plane"]),
            h.make_node("Pad", [p + "plane", p + "both_pads", p + "nothing"], [p + "plane_padded"], mode="constant"),
            h.make_node("MaxPool", [p + "plane_padded"], [p + "window_max_p"], kernel_shape=[17, 1],
                        strides=[1, 1]),
            h.make_node("Slice", [p + "window_max_p", p + "ahead_start", p + "ahead_end", p + "time_axis"],
                        [p + "ahead_max_p"]),
            h.make_node("Slice", [p + "window_max_p", p + "behind_start", p + "behind_end", p + "time_axis"],
                        [p + "behind_max_p"]),
            h.make_node("MaxPool", [p + "plane"], [p + "recent_max_p"], kernel_shape=[5, 1], pads=[4, 0, 0, 0],
                        strides=[1, 1]),
            h.make_node("Add", [p + "behind_max_p", p + "fade_allowance"], [p + "behind_allowed_p"]),
            h.make_node("Max", [p + "ahead_max_p", p + "behind_allowed_p"], [p + "ahead_or_behind_p"]),
            h.make_node("Max", [p + "ahead_or_behind_p", p + "recent_max_p"], [p + "time_max_p"]),
            h.make_node("Squeeze", [p + "time_max_p", p + "plane_axis"], [p + "time_max"]),
        ]
    # The steepness is positive, and a product with it keeps the order of the values: the smallest of the
    # three distances times the steepness is the smallest of the three logits, in one product instead of three.
    assert steepness > 0
    nodes += [
        h.make_node("Sub", [level, p + "time_max"], [p + "relative"]),
        h.make_node("Sub", [p + "relative", p + "edge"], [p + "edge_distance"]),
        h.make_node("ReduceMax", [frame_level], [p + "frame_max"], axes=[2], keepdims=1),
        h.make_node("Sub", [level, p + "frame_max"], [p + "below_frame"]),
        h.make_node("Sub", [p + "below_frame", p + "relative_floor"], [p + "frame_distance"]),
        h.make_node("Sub", [level, p + "absolute_floor"], [p + "absolute_distance"]),
        h.make_node("Min", [p + "edge_distance", p + "frame_distance", p + "absolute_distance"], [p + "distance"]),
        h.make_node("Mul", [p + "distance", p + "steepness"], [p + "logit_unbounded"]),
        h.make_node("Min", [p + "logit_unbounded", p + "ten"], [p + "gated"]),
    ]
    initializers = [
        constant(p + "ten", np.array(10.0, np.float32)),
        constant(p + "edge", np.array(edge_level, np.float32)),
        constant(p + "steepness", np.array(steepness, np.float32)),
        constant(p + "relative_floor", np.array(relative_floor, np.float32)),
        constant(p + "absolute_floor", np.array(absolute_floor, np.float32)),
    ]
    if fade_level is not None:
        initializers += [
            constant(p + "fade_allowance", np.array(fade_level - edge_level, np.float32)),
            constant(p + "plane_axis", np.array([1], np.int64)),
            constant(p + "both_pads", np.array([0, 0, 16, 0, 0, 0, 16, 0], np.int64)),
            constant(p + "nothing", np.array(-np.inf, np.float32)),
            constant(p + "ahead_start", np.array([16], np.int64)),
            constant(p + "ahead_end", np.array([1 << 30], np.int64)),
            constant(p + "behind_start", np.array([0], np.int64)),
            constant(p + "behind_end", np.array([-16], np.int64)),
            constant(p + "time_axis", np.array([2], np.int64)),
        ]
    return nodes, initializers


def pitch_logit_nodes(prefix, level, edge_level, relative_floor, absolute_floor, steepness, fade_level=None):
    """level: [N, T, 264] -> prefix + "logit" [N, T, 88], positive where a tone sounds (steady value ~ 10)."""
    p = prefix
    gate_nodes, gate_initializers = gate_logit_nodes(p, level, level, edge_level, relative_floor,
                                                     absolute_floor, steepness, fade_level)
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


