"""The note network trained here (models/training), as ONNX nodes built from its committed weights.

Input: the harmonic features [B, 27, 690, 264]. The network reads twelve of the channels (the harmonics of
the 4096-point resolution, the first three of the 1024-point one, the fundamental of the 512-point one),
brought to one reference level as the network was trained (the tile's loudest fundamental band reads as a
-6 dBFS sine's, at most 60 dB of gain, the same gain for every channel: the tone map's normalisation before it
took off each bin's steady noise floor; models/training/features.py), and gives per frame and key an onset
logit and a frame logit ("net_onset" and "net_frame", [B, 690, 88]).

The layers follow models/training/train.py's NoteNet; generation only copies the weights into initializers
(no arithmetic on them), so the files are the same on every machine.
"""

import math
import os

import numpy as np
from onnx import helper as h

from dev_onnx import constant
from tone_map import attack_nodes, level_nodes, magnitude_nodes, tone_map_nodes

WEIGHTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training", "tone-net.npz")
CHANNELS = (0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 17)
FRAMES = 690
# (kernel in time, kernel in keys, dilation in time) of the blocks after the first, as in train.py.
BLOCKS = ((3, 3, 2), (3, 1, 4), (3, 1, 8))
REFERENCE_LEVEL = 1.47
MOST_GAIN = 1.0e3
FLOOR = 1.0e-4


def load_weights(path=None):
    with np.load(path or WEIGHTS) as data:
        return {name: np.array(data[name], np.float32) for name in data.files}


def tone_net_nodes(source, prefix="n_"):
    """source [B, 27, 690, 264] -> "net_onset", "net_frame" [B, 690, 88] logits and "fundamental"
    [B, 690, 264] (the normalised fundamental channel, which the attack grading reads)."""
    w = load_weights()
    p = prefix
    reference = math.exp(REFERENCE_LEVEL * 2.5 - 4.6) - FLOOR
    nodes = [
        h.make_node("Gather", [source, p + "channels"], [p + "levels"], axis=1),
    ] + magnitude_nodes(p, p + "levels", p + "magnitude") + [
        h.make_node("Gather", [p + "magnitude", p + "fundamental_index"], [p + "fundamental_magnitude"], axis=1),
        h.make_node("ReduceMax", [p + "fundamental_magnitude"], [p + "loudest"], axes=[1, 2, 3], keepdims=1),
        h.make_node("Max", [p + "loudest", p + "least_loudest"], [p + "loudest_capped"]),
        h.make_node("Div", [p + "reference", p + "loudest_capped"], [p + "gain"]),
        h.make_node("Mul", [p + "magnitude", p + "gain"], [p + "normalised"]),
    ] + level_nodes(p, p + "normalised", p + "input") + [
        h.make_node("Gather", [p + "input", p + "fundamental_channel"], ["fundamental"], axis=1),
        # The three bins of a key become channels: [B, 12, 690, 264] -> [B, 36, 690, 88].
        h.make_node("Reshape", [p + "input", p + "split_shape"], [p + "split"]),
        h.make_node("Transpose", [p + "split"], [p + "by_bin"], perm=[0, 1, 4, 2, 3]),
        h.make_node("Reshape", [p + "by_bin", p + "keys_shape"], [p + "keys"]),
        h.make_node("Conv", [p + "keys", p + "mix_w", p + "mix_b"], [p + "mixed"]),
        h.make_node("Add", [p + "mixed", p + "key_bias"], [p + "mixed_biased"]),
        h.make_node("Relu", [p + "mixed_biased"], [p + "y0"]),
        h.make_node("Conv", [p + "y0", p + "first_w", p + "first_b"], [p + "first"], pads=[2, 1, 2, 1]),
        h.make_node("Relu", [p + "first"], [p + "y1"]),
    ]
    initializers = [
        constant(p + "channels", np.array(CHANNELS, np.int64)),
        constant(p + "two_and_half", np.array(2.5, np.float32)),
        constant(p + "four_six", np.array(4.6, np.float32)),
        constant(p + "floor", np.array(FLOOR, np.float32)),
        constant(p + "fundamental_index", np.array([CHANNELS.index(1)], np.int64)),
        constant(p + "fundamental_channel", np.array(CHANNELS.index(1), np.int64)),
        constant(p + "reference", np.array(reference, np.float32)),
        constant(p + "least_loudest", np.array(reference / MOST_GAIN, np.float32)),
        constant(p + "split_shape", np.array([0, len(CHANNELS), FRAMES, 88, 3], np.int64)),
        constant(p + "keys_shape", np.array([0, len(CHANNELS) * 3, FRAMES, 88], np.int64)),
        constant(p + "mix_w", w["mix.weight"]),
        constant(p + "mix_b", w["mix.bias"]),
        constant(p + "key_bias", w["key_bias"]),
        constant(p + "first_w", w["first.weight"]),
        constant(p + "first_b", w["first.bias"]),
    ]
    current = p + "y1"
    for i, (kernel_time, kernel_keys, dilation) in enumerate(BLOCKS):
        q = "%sblock%d_" % (p, i)
        pads = [dilation * (kernel_time // 2), kernel_keys // 2] * 2
        nodes += [
            h.make_node("Conv", [current, q + "w", q + "b"], [q + "conv"], pads=pads, dilations=[dilation, 1]),
            h.make_node("Relu", [q + "conv"], [q + "relu"]),
            h.make_node("Add", [current, q + "relu"], [q + "out"]),
        ]
        initializers += [constant(q + "w", w["blocks.%d.weight" % i]), constant(q + "b", w["blocks.%d.bias" % i])]
        current = q + "out"
    nodes += [h.make_node("Conv", [current, p + "head_w", p + "head_b"], [p + "heads"])]
    initializers += [constant(p + "head_w", w["head.weight"]), constant(p + "head_b", w["head.bias"]),
                     constant(p + "map_shape", np.array([0, FRAMES, 88], np.int64)),
                     constant(p + "head_axis", np.array([1], np.int64))]
    for channel, name in enumerate(("net_onset", "net_frame")):
        nodes += [
            h.make_node("Slice", [p + "heads", p + "head_%d" % channel, p + "head_%d_end" % channel, p + "head_axis"],
                        [name + "_channel"]),
            h.make_node("Reshape", [name + "_channel", p + "map_shape"], [name]),
        ]
        initializers += [constant(p + "head_%d" % channel, np.array([channel], np.int64)),
                         constant(p + "head_%d_end" % channel, np.array([channel + 1], np.int64))]
    return nodes, initializers


def learned_map_nodes(source, graded=False):
    """source [B, 27, 690, 264] -> "attack_logit", "held_logit", "end_logit", "offset" [B, 690, 88], the
    tone map's outputs from the network: held_logit is the frame logit; the onsets are the frames where the
    onset logit is positive and peaks over its neighbours. Ungraded (the C11 model) the attack logit is the
    onset logit itself, so the decoding's attack threshold reads the network's confidence; graded (Engine
    1.0) the onsets get the tone map's loudness grades. The offset places each start in the middle of the
    frame before its onset frame (the training targets' convention); end_logit never peaks."""
    nodes, initializers = tone_net_nodes(source)
    nodes += [h.make_node("Identity", ["net_frame"], ["held_logit"]),
              h.make_node("Mul", ["net_frame", "zero"], ["m_held_zero"]),
              h.make_node("Add", ["m_held_zero", "m_end_value"], ["end_logit"]),
              h.make_node("Add", ["m_held_zero", "m_offset_value"], ["offset"])]
    # "zero" is also the padding value the start model reads, as with the tone map.
    initializers += [constant("zero", np.array(0.0, np.float32)),
                     constant("m_end_value", np.array(-10.0, np.float32)),
                     constant("m_offset_value", np.array(-0.5, np.float32))]
    if not graded:
        nodes.append(h.make_node("Identity", ["net_onset"], ["attack_logit"]))
        return nodes, initializers
    nodes += [
        h.make_node("Transpose", ["net_onset"], ["m_onset_by_time"], perm=[0, 2, 1]),
        h.make_node("MaxPool", ["m_onset_by_time"], ["m_onset_peak_by_time"], kernel_shape=[3], pads=[1, 1],
                    strides=[1]),
        h.make_node("Transpose", ["m_onset_peak_by_time"], ["m_onset_peak"], perm=[0, 2, 1]),
        h.make_node("GreaterOrEqual", ["net_onset", "m_onset_peak"], ["m_is_peak"]),
        h.make_node("Greater", ["net_onset", "zero"], ["m_is_likely"]),
        h.make_node("And", ["m_is_peak", "m_is_likely"], ["is_onset"]),
    ]
    more_nodes, more_initializers = attack_nodes(True)
    return nodes + more_nodes, initializers + more_initializers


# Whether the generated models hear through the network (True) or through the tone map's rules (False); the
# generator sets it from its command line.
LEARNED = False


def hearing_nodes(source, graded=False):
    """The four maps of the features, from the network or the tone map (see LEARNED)."""
    if LEARNED:
        return learned_map_nodes(source, graded)
    return tone_map_nodes(source, graded)
