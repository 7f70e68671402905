"""The stem network trained here (models/training/stem_train.py), as ONNX nodes built from its committed
weights: whether what the stem model's melody tracker claims in a frame is the melody or one of the chords'
tones, which the tracker, following the strongest fundamental, takes as often as the lead itself.

The network reads the mix's level plane below NET_BINS (4.1 kHz, where the melodies' fundamentals and first
partials lie) and the rules' shares of each bin (melody, accompaniment, bass, normalised to their sum, and that
sum), and was trained to tell per bin which part sounds loudest there. The stem model reads it per frame: the
network's leaning to the accompaniment over the melody, averaged over the bins the melody claims (weighted by
their level) and over POOL frames (a note's length, so that a tone does not flicker between two stems), gives
the share of the frame's melody claim below NET_BINS that goes to the accompaniment instead. Moving a claim's
bins together keeps a tone's fundamental and first partials together: a split per bin, the network's own form,
gave the parts of one tone to two stems and both heard it (Multi's notes of all lanes on the tuning mixes 0.478
-> 0.444). The partials above stay with the melody: moving them too cost the melody's own notes (all lanes on
the tuning mixes 0.472 -> 0.462, another set's 0.517 -> 0.498).
The bass's claim and everything the rules leave to the drums stay as they are, and the masks still sum to 1.

The layers follow stem_train.py's StemNet; the weights go into initializers unchanged, so the file is the same
on every machine.
"""

import os

import numpy as np
from onnx import helper as h

from dev_onnx import constant
from dev_stem_pitch import BINS

WEIGHTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training", "stem-net.npz")
NET_BINS = 384
FIRST = (5, 3)
LAYERS = ((3, 3, 2, 2), (3, 3, 4, 4), (3, 3, 8, 8), (3, 3, 16, 16))  # stem_train.LAYERS
RULE_FLOOR = 0.01  # stem_train.RULE_FLOOR
SUM_FLOOR = 1.0e-6
POOL = 21  # frames (0.49 s)
STEEPNESS = 4.0  # the moved share is sigmoid(STEEPNESS x (the averaged leaning - MARGIN))
MARGIN = 1.0
TINY = 1.0e-12

# Whether the stem model asks the network: only for comparisons (the generator's --stem-net). On this session's
# mixes it moved Multi's figures by less than 0.015 (see training/README.md) for 8-13 % more of Multi's time
# at one thread, so the build keeps the rules' split, which is also what the network is trained from.
USED = False


def load_weights(path=None):
    with np.load(path or WEIGHTS) as data:
        return {name: np.array(data[name], np.float32) for name in data.files}


def stem_net_nodes(tonal, level):
    """tonal: the names of the rules' melody, accompaniment and bass masks [1, BINS, FRAMES]; level: the mix's
    level plane [1, BINS, FRAMES] -> the names of the three masks after the network's decision."""
    w = load_weights()
    p = "sn_"
    melody, accompaniment, bass = tonal
    nodes = [h.make_node("Sum", list(tonal), [p + "tonal_all"])]
    initializers = [
        constant(p + "low_start", np.array([0], np.int64)),
        constant(p + "low_end", np.array([NET_BINS], np.int64)),
        constant(p + "high_end", np.array([BINS], np.int64)),
        constant(p + "batch_axis", np.array([0], np.int64)),
        constant(p + "sum_floor", np.array(SUM_FLOOR, np.float32)),
        constant(p + "rule_floor", np.array(RULE_FLOOR, np.float32)),
        constant(p + "rule_weight", w["rule_weight"]),
        constant(p + "tiny", np.array(TINY, np.float32)),
        constant(p + "steepness", np.array(STEEPNESS, np.float32)),
        constant(p + "margin", np.array(MARGIN, np.float32)),
    ]

    def low(source):
        nodes.append(h.make_node("Slice", [source, p + "low_start", p + "low_end", "axis_one"],
                                 [source + "_low"]))
        return source + "_low"

    tonal_low = low(p + "tonal_all")
    level_low = low(level)
    nodes.append(h.make_node("Max", [tonal_low, p + "sum_floor"], [p + "tonal_floored"]))
    shares = []
    for name in tonal:
        nodes.append(h.make_node("Div", [low(name), p + "tonal_floored"], [p + name + "_share"]))
        shares.append(p + name + "_share")
    # The [1, NET_BINS, FRAMES] planes as the channels of one [1, 5, NET_BINS, FRAMES] image.
    nodes += [
        h.make_node("Concat", [level_low] + shares + [tonal_low], [p + "channels"], axis=0),
        h.make_node("Unsqueeze", [p + "channels", p + "batch_axis"], [p + "x"]),
        h.make_node("Concat", shares, [p + "shares"], axis=0),
        h.make_node("Unsqueeze", [p + "shares", p + "batch_axis"], [p + "shares_4d"]),
        h.make_node("Add", [p + "shares_4d", p + "rule_floor"], [p + "shares_floored"]),
        h.make_node("Log", [p + "shares_floored"], [p + "shares_log"]),
        h.make_node("Mul", [p + "shares_log", p + "rule_weight"], [p + "rule_logits"]),
    ]

    def conv(source, target, name, kernel, dilation):
        initializers.extend([constant(p + name + "_w", w[name + ".weight"]),
                             constant(p + name + "_b", w[name + ".bias"])])
        pads = [dilation[0] * (kernel[0] // 2), dilation[1] * (kernel[1] // 2)]
        nodes.append(h.make_node("Conv", [source, p + name + "_w", p + name + "_b"], [target],
                                 kernel_shape=list(kernel), dilations=list(dilation), pads=pads + pads))

    conv(p + "x", p + "first_linear", "first", FIRST, (1, 1))
    nodes.append(h.make_node("Relu", [p + "first_linear"], [p + "y0"]))
    y = p + "y0"
    for i, (kb, kf, db, df) in enumerate(LAYERS):
        conv(y, p + "layer%d_linear" % i, "layers.%d" % i, (kb, kf), (db, df))
        nodes += [h.make_node("Relu", [p + "layer%d_linear" % i], [p + "layer%d" % i]),
                  h.make_node("Add", [y, p + "layer%d" % i], [p + "y%d" % (i + 1)])]
        y = p + "y%d" % (i + 1)
    conv(y, p + "head_logits", "head", (1, 1), (1, 1))
    nodes += [
        h.make_node("Add", [p + "head_logits", p + "rule_logits"], [p + "logits_4d"]),
        h.make_node("Squeeze", [p + "logits_4d", p + "batch_axis"], [p + "logits"]),  # [3, NET_BINS, FRAMES]
        h.make_node("Split", [p + "logits"], [p + "melody_logit", p + "accompaniment_logit", p + "bass_logit"],
                    axis=0),
        h.make_node("Sub", [p + "accompaniment_logit", p + "melody_logit"], [p + "leaning"]),
        # Averaged over the melody's claim, weighted by level: [1, 1, FRAMES].
        h.make_node("Mul", [melody + "_low", level_low], [p + "claim_weight"]),
        h.make_node("Mul", [p + "claim_weight", p + "leaning"], [p + "weighted_leaning"]),
        h.make_node("ReduceSum", [p + "weighted_leaning", "axis_one"], [p + "leaning_sum"], keepdims=1),
        h.make_node("ReduceSum", [p + "claim_weight", "axis_one"], [p + "weight_sum"], keepdims=1),
        h.make_node("Add", [p + "weight_sum", p + "tiny"], [p + "weight_floored"]),
        h.make_node("Div", [p + "leaning_sum", p + "weight_floored"], [p + "frame_leaning"]),
        h.make_node("AveragePool", [p + "frame_leaning"], [p + "note_leaning"], kernel_shape=[POOL],
                    pads=[POOL // 2, POOL // 2], count_include_pad=0),
        h.make_node("Sub", [p + "note_leaning", p + "margin"], [p + "leaning_beyond"]),
        h.make_node("Mul", [p + "leaning_beyond", p + "steepness"], [p + "moved_logit"]),
        h.make_node("Sigmoid", [p + "moved_logit"], [p + "moved_share"]),
        h.make_node("Mul", [melody + "_low", p + "moved_share"], [p + "moved"]),
        h.make_node("Sub", [melody + "_low", p + "moved"], [p + "melody_low"]),
        h.make_node("Add", [accompaniment + "_low", p + "moved"], [p + "accompaniment_low"]),
    ]
    for name, target in ((melody, "melody"), (accompaniment, "accompaniment")):
        nodes += [
            h.make_node("Slice", [name, p + "low_end", p + "high_end", "axis_one"], [name + "_high"]),
            h.make_node("Concat", [p + target + "_low", name + "_high"], [p + target], axis=1),
        ]
    return nodes, initializers, [p + "melody", p + "accompaniment", bass]
