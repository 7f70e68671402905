"""The note network trained here (models/training), as ONNX nodes built from its committed weights.

Input: the harmonic features [B, 27, 690, 264]. The network reads twelve of the channels (the harmonics of
the 4096-point resolution, the first three of the 1024-point one, the fundamental of the 512-point one),
brought to one reference level as the network was trained (the tile's loudest fundamental band reads as a
-6 dBFS sine's, at most 60 dB of gain, the same gain for every channel: the tone map's normalisation before it
took off each bin's steady noise floor; models/training/features.py), and gives per frame and key an onset
logit and a frame logit ("net_onset" and "net_frame", [B, 690, 88]).

The layers follow models/training/train.py's NoteNet. Generation copies the weights into initializers with
only exactly rounded arithmetic on them (float32 quotients and sums, math.fsum), so the files are the same on
every machine.
"""

import math
import os

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant
from tone_map import OVERTONE_STEEPNESS, attack_nodes, level_magnitude, magnitude_nodes, ratio_keys, tone_map_nodes

WEIGHTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training", "tone-net.npz")
CHANNELS = (0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 17)
FRAMES = 690
# Stretches of the tile the network's input normalisation works through one at a time (a divisor of FRAMES).
CHUNKS = 15
# (kernel in time, kernel in keys, dilation in time) of the blocks after the first, as in train.py.
BLOCKS = ((3, 3, 2), (3, 1, 4), (3, 1, 8))
REFERENCE_LEVEL = 1.47
MOST_GAIN = 1.0e3
FLOOR = 1.0e-4


def load_weights(path=None):
    with np.load(path or WEIGHTS) as data:
        return {name: np.array(data[name], np.float32) for name in data.files}


def gained_log_nodes(p, levels, q, output):
    """Features ln(energy + floor) -> ln(exp(2.5 v - 4.6) - c1) at the tile's gain (see tone_net_nodes); the
    intermediate values are named from q."""
    return [
        h.make_node("Mul", [levels, p + "two_and_half"], [q + "scaled"]),
        h.make_node("Sub", [q + "scaled", p + "four_six"], [q + "exponent"]),
        h.make_node("Exp", [q + "exponent"], [q + "energy"]),
        h.make_node("Sub", [q + "energy", p + "c1"], [q + "gained"]),
        h.make_node("Log", [q + "gained"], [output]),
    ]


def tone_net_nodes(source, prefix="n_"):
    """source [B, 27, 690, 264] -> "net_onset", "net_frame" [B, 690, 88] logits and "fundamental_key_level"
    [B, 690, 88] (each key's loudest bin of the normalised fundamental channel, which the attack grading
    reads)."""
    w = load_weights()
    p = prefix
    reference = math.exp(REFERENCE_LEVEL * 2.5 - 4.6) - FLOOR
    # The network's input level of a feature v at the tile's gain g is
    #     (ln(max(exp(2.5 v - 4.6) - floor, 0) g + floor) + 4.6) / 2.5 = (ln(exp(2.5 v - 4.6) - c1) + c3) / 2.5
    # with c1 = floor - floor / g and c3 = ln g + 4.6, since exp(2.5 v - 4.6) is never below the floor (the
    # features are ln(energy + floor)). The per-tile c3 and the division are taken into the first layer,
    # which is linear: its weights divided by 2.5, and c3 times their sums added to its bias. So the twelve
    # channels' full-size values go through five operations before the network's first convolution; each is
    # a pass over 8.7 MB, and they were most of the network's time.
    mix = w["mix.weight"][:, :, 0, 0] / np.float32(2.5)
    mix_sums = np.array([math.fsum(float(v) for v in row) for row in mix], np.float32)
    nodes = [
        # The tile's gain from its loudest fundamental band (exp is monotonic: the loudest level's magnitude).
        h.make_node("Gather", [source, p + "fundamental_index"], [p + "fundamental_levels"], axis=1),
        h.make_node("ReduceMax", [p + "fundamental_levels"], [p + "loudest_level"], axes=[1, 2, 3], keepdims=1),
    ] + magnitude_nodes(p, p + "loudest_level", p + "loudest") + [
        h.make_node("Max", [p + "loudest", p + "least_loudest"], [p + "loudest_capped"]),
        h.make_node("Div", [p + "reference", p + "loudest_capped"], [p + "gain"]),
        h.make_node("Div", [p + "floor", p + "gain"], [p + "gained_floor"]),
        h.make_node("Sub", [p + "floor", p + "gained_floor"], [p + "c1"]),
        h.make_node("Log", [p + "gain"], [p + "log_gain"]),
        h.make_node("Add", [p + "log_gain", p + "four_six"], [p + "c3"]),
        # The normalised fundamental, for the attack grading: (ln(exp(2.5 v - 4.6) - c1) + c3) / 2.5.
    ] + gained_log_nodes(p, p + "fundamental_levels", p + "fundamental_", p + "fundamental_log") + [
        # Each key's loudest bin first: the normalisation is monotonic, so its maximum is the same value, at a
        # third of the work.
        h.make_node("Reshape", [p + "fundamental_log", p + "key_bins_shape"], [p + "fundamental_key_bins"]),
        h.make_node("ReduceMax", [p + "fundamental_key_bins"], [p + "fundamental_key_log"], axes=[4], keepdims=0),
        h.make_node("Add", [p + "fundamental_key_log", p + "c3"], [p + "fundamental_shifted"]),
        h.make_node("Div", [p + "fundamental_shifted", p + "two_and_half"], [p + "fundamental_normalised"]),
        h.make_node("Squeeze", [p + "fundamental_normalised", p + "channel_axis"], ["fundamental_key_level"]),
        # The time axis split into CHUNKS stretches as channels: [B, 27, 690, 264] -> [B, 27 x CHUNKS, 690 /
        # CHUNKS, 264], so that one Gather takes a stretch's twelve channels.
        h.make_node("Reshape", [source, p + "stretches_shape"], [p + "stretches"]),
        h.make_node("Mul", [p + "c3", p + "mix_sums"], [p + "level_bias"]),
        h.make_node("Add", [p + "level_bias", p + "key_bias"], [p + "tile_bias"]),
    ]
    # The twelve channels' ln(exp(2.5 v - 4.6) - c1), then the first layer, which mixes a key's three bins of
    # every channel: a convolution three bins wide in steps of three, [B, 12, T, 264] -> [B, 16, T, 88], its
    # bias and Relu. Its input is a stretch of the tile at a time: each operation there is a pass over its
    # whole input, and the stretch's values stay in the processor's cache from one to the next (the tile's
    # 8.7 MB would not).
    mixed = []
    for k in range(CHUNKS):
        q = "%sstretch%d_" % (p, k)
        nodes += [
            h.make_node("Gather", [p + "stretches", q + "channels"], [q + "levels"], axis=1),
        ] + gained_log_nodes(p, q + "levels", q, q + "gained_log") + [
            h.make_node("Conv", [q + "gained_log", p + "mix_w"], [q + "mixed"], strides=[1, 3]),
            h.make_node("Add", [q + "mixed", p + "tile_bias"], [q + "mixed_biased"]),
            h.make_node("Relu", [q + "mixed_biased"], [q + "y0"]),
        ]
        mixed.append(q + "y0")
    nodes += [
        h.make_node("Concat", mixed, [p + "y0"], axis=2),
        h.make_node("Conv", [p + "y0", p + "first_w", p + "first_b"], [p + "first"], pads=[2, 1, 2, 1]),
        h.make_node("Relu", [p + "first"], [p + "y1"]),
    ]
    initializers = [
        constant(p + "stretches_shape", np.array([0, 27 * CHUNKS, FRAMES // CHUNKS, 264], np.int64)),
        constant(p + "two_and_half", np.array(2.5, np.float32)),
        constant(p + "four_six", np.array(4.6, np.float32)),
        constant(p + "floor", np.array(FLOOR, np.float32)),
        constant(p + "fundamental_index", np.array([1], np.int64)),
        constant(p + "channel_axis", np.array([1], np.int64)),
        constant(p + "key_bins_shape", np.array([0, 1, FRAMES, 88, 3], np.int64)),
        constant(p + "reference", np.array(reference, np.float32)),
        constant(p + "least_loudest", np.array(reference / MOST_GAIN, np.float32)),
        # Weight index c x 3 + b (channel c, bin b of the key) -> [16, c, 0, b].
        constant(p + "mix_w", mix.reshape(mix.shape[0], len(CHANNELS), 1, 3)),
        constant(p + "mix_sums", mix_sums.reshape(1, -1, 1, 1)),
        # The layer's own bias is per output channel; the learnt key bias per channel and key.
        constant(p + "key_bias", w["key_bias"] + w["mix.bias"].reshape(1, -1, 1, 1)),
        constant(p + "first_w", w["first.weight"]),
        constant(p + "first_b", w["first.bias"]),
    ] + [constant("%sstretch%d_channels" % (p, k), np.array([c * CHUNKS + k for c in CHANNELS], np.int64))
         for k in range(CHUNKS)]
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
    gated = "onset_gate" in w and int(w["onset_gate"][1]) >= 1
    for channel, name in enumerate(("net_onset", "net_frame")):
        nodes.append(h.make_node("Slice", [p + "heads", p + "head_%d" % channel, p + "head_%d_end" % channel,
                                           p + "head_axis"], [name + "_channel"]))
        if not gated:
            nodes.append(h.make_node("Reshape", [name + "_channel", p + "map_shape"], [name]))
        initializers += [constant(p + "head_%d" % channel, np.array([channel], np.int64)),
                         constant(p + "head_%d_end" % channel, np.array([channel + 1], np.int64))]
    if not gated:
        return nodes, initializers
    # The onset logit is capped at the lowest frame logit of its frame and the next ones, plus a margin:
    # an onset needs its note to go on sounding.
    margin, frames = float(w["onset_gate"][0]), int(w["onset_gate"][1])
    nodes += [h.make_node("Neg", ["net_frame_channel"], [p + "frame_negated"]),
              h.make_node("MaxPool", [p + "frame_negated"], [p + "frame_negated_peak"], kernel_shape=[frames, 1],
                          pads=[0, 0, frames - 1, 0], strides=[1, 1]),
              h.make_node("Sub", [p + "onset_margin", p + "frame_negated_peak"], [p + "onset_cap"]),
              h.make_node("Min", ["net_onset_channel", p + "onset_cap"], [p + "onset_gated"])]
    initializers.append(constant(p + "onset_margin", np.array(margin, np.float32)))
    nodes += [h.make_node("Reshape", [p + "onset_gated", p + "map_shape"], ["net_onset"]),
              h.make_node("Reshape", ["net_frame_channel", p + "map_shape"], ["net_frame"])]
    return nodes, initializers


def prefixed(nodes, initializers, prefix, keep):
    """The nodes and initializers with every value name but those in keep prefixed, so that a second node
    list can sit beside another in one graph."""
    rename = lambda name: name if not name or name in keep else prefix + name
    for node in nodes:
        node.input[:] = [rename(name) for name in node.input]
        node.output[:] = [rename(name) for name in node.output]
    for initializer in initializers:
        initializer.name = rename(initializer.name)
    return nodes, initializers


def pruned(nodes, initializers, outputs, kept=()):
    """Only the nodes that the outputs need, and the initializers those read (and kept)."""
    needed, chosen = set(outputs), []
    for node in reversed(nodes):
        if any(name in needed for name in node.output):
            chosen.append(node)
            needed.update(node.input)
    needed.update(kept)
    return list(reversed(chosen)), [i for i in initializers if i.name in needed]


def by_time_max_nodes(source, target, before, after):
    """source [B, 690, 88] -> target: the largest value of frames t - before .. t + after (a pool over the
    frames of [B, 1, 690, 88], whose keys the runtime takes side by side: no transposes)."""
    return [
        h.make_node("Unsqueeze", [source, "m_plane_axis"], [target + "_plane"]),
        h.make_node("MaxPool", [target + "_plane"], [target + "_pooled"], kernel_shape=[before + after + 1, 1],
                    pads=[before, 0, after, 0], strides=[1, 1]),
        h.make_node("Squeeze", [target + "_pooled", "m_plane_axis"], [target]),
    ]


# The network hears what its corpus taught it, and the tone map (tone_map.py, run beside it on the same
# features) adds what its rules know for certain:
# - Steady noise: where the tone map's input, with each band's steady noise floor taken off, holds nothing
#   within a key and PRESENT_FRAMES frames, nothing sounds (a tile of hiss alone is raised to the reference
#   level before the network hears it).
# - Partials: where a louder key a prime ratio below can be a key's fundamental (the tone map's overtone
#   test), within OVERTONE_FRAMES frames, the key is no note: the network often takes the second, third or
#   fifth partial of a tone for a note of its own. Ungraded (the C11 model, which hears Multi's stems) the
#   test counts only where the network hears a note on such a key below, or where the key below is louder by
#   far (PARTIAL_LOUDER_LOGIT): a stem holds what the split left under a part's tones (a claimed partial's
#   flanks, another part's faint leftovers) and by the tone map's test alone that was enough to silence a
#   chord tone above it; 1.5-7 % of the accompaniment's notes on own three-part mixes came back. Graded
#   (Engine 1.0) a key is a partial only where a key below starts with it (costart_nodes).
# - Below C3 a feature bin is wider than a key: where the tone map's spectral-peak path places a tone
#   (within PLACED_FRAMES frames), a note the network hears on a neighbouring key moves to that key.
# - Outside C3 to C7, the registers the corpus fills, a tone the tone map holds for LASTING_FRAMES frames
#   (a plain low sine, a high whistle; not a drum's thump) is heard where the network hears nothing within
#   two keys.
# Each of these raised the held-out corpus' note F1 or kept it (models/training/README.md).
PRESENT_FRAMES = 2
OVERTONE_FRAMES = 2
# The tone map's overtone logit (OVERTONE_STEEPNESS per neper of margin, negative where the key can be a
# partial) below which a key is a partial even with no note heard beneath it: 27 dB beyond the tone map's own
# limit, so at the octave the key below must be about 7 dB louder than the key.
PARTIAL_LOUDER_LOGIT = -OVERTONE_STEEPNESS * 27.0 / 20.0 * math.log(10.0)
PARTIAL_NUMBERS = 8
PLACED_FRAMES = 4
PLACED_BELOW = 48
LEARNT_LOWEST = 48
LEARNT_HIGHEST = 96
LASTING_FRAMES = 22
# Engine 1.0's onsets: where the network's onset probability peaks at 0.6 or more, the C11 decoding's own
# default attack threshold (a level that dips and comes back is no new stroke).
ONSET_LOGIT = math.log(0.6 / 0.4)
# A key the network has held through the RESTRIKE_FRAMES frames before is struck again only where its onset
# logit is RESTRIKE_SHIFT higher (probability 0.67 where the thresholds above ask for 0.6): the network gives
# a held tone's 18 dB dip and return an onset of about 0.61, a decaying tone struck again 0.73-0.80. A note
# starting on a silent key keeps the thresholds as they are.
RESTRIKE_FRAMES = 3
RESTRIKE_SHIFT = 0.3
# Ungraded (the C11 model, which hears Multi's stems), a key below LOW_ONSET_BELOW (C3) starts a note only where
# its onset logit is LOW_ONSET_SHIFT higher (probability 0.71 where the decoding's default threshold asks for
# 0.6): in the Bass stem a held bass note often starts again, late or as a second stroke, with an onset of
# middling confidence (on own mixes a third to a half of the Bass lane's notes of the right
# pitch that start late or strike again go, and up to five right ones a set). On every key the same shift cost
# soft-attack leads in the Vocals stem (an alto sax lost 4 of its 9 notes in a band).
LOW_ONSET_SHIFT = 0.5
LOW_ONSET_BELOW = 48
SILENT_LOGIT = -10.0
# What the tone map holds: its held logit before it bridges dips, finds strokes again and moves starts
# earlier (those need a second normalised resolution, and with them the held-out F1 was the same, 0.629
# against 0.630).
TM_HELD = "t_opened_logit"
MAP_NAMES = ("attack_logit", "held_logit", "end_logit", "offset")


# A struck drum's ring: a tom's pitch starts high at the stick's broadband hit and falls for 50-150 ms before
# it settles, and the network hears the onset of a note where the ring settles, on a key whose level never
# rose. A played note's onset is where its own key gets louder. So no onset RING_FIRST to RING_LAST frames
# after a hit, with no hit from HIT_NEAR frames before to HIT_NEAR - 1 after, where the key's level rose by less
# than KEY_RISE from three frames before to one after. A hit is where that rise, averaged over the keys, is more
# than HIT_RISE (a
# stick's hit is broadband; a played note rises on its own partials). A key's level is its middle bin of the
# 1024-point fundamental at the network's input level (the natural logarithm of the magnitude at the tile's
# gain), so the rule hears every input level alike. It reads those bins from the features itself, after the
# network: read from the network's own stretches (where they are computed already) the stretches' passes
# took twice as long and Engine 1.0 was 2 % slower at one thread; this way the rule is a few passes over the
# keys. A level below LEVEL_FLOOR dB under the reference level counts
# as that floor: after digital silence a played note's first frames raise every key from far below (the
# window's leakage), and that is no hit. At the tile's first three frames and its last the rise is not
# known, and the rule holds back.
RING_FIRST = 4
RING_LAST = 20
HIT_NEAR = 3
HIT_RISE = math.log(10 ** (8 / 20))
KEY_RISE = math.log(10 ** (1.5 / 20))
LEVEL_FLOOR = 70
RISE_BEFORE = 3
RISE_AFTER = 1


def struck_ring_nodes(source):
    """source [B, 27, 690, 264] -> "r_struck" [B, 1, 690, 88]: the frames and keys where an onset would be a
    struck drum's ring (above). Needs tone_net_nodes' gain ("n_c1")."""
    inner = FRAMES - RISE_BEFORE - RISE_AFTER
    nodes = [
        # The keys' middle bins of the features, at the network's gain (the n_ constants of tone_net_nodes).
        h.make_node("Slice", [source, "r_starts", "r_ends", "r_axes", "r_steps"], ["r_features"]),
    ] + gained_log_nodes("n_", "r_features", "r_", "r_levels_raw") + [
        h.make_node("Max", ["r_levels_raw", "r_level_floor"], ["r_levels"]),
        # The rise of frames RISE_BEFORE .. FRAMES - RISE_AFTER - 1.
        h.make_node("Slice", ["r_levels", "r_after_first", "r_frames", "r_time_axis"], ["r_levels_after"]),
        h.make_node("Slice", ["r_levels", "r_none", "r_inner", "r_time_axis"], ["r_levels_before"]),
        h.make_node("Sub", ["r_levels_after", "r_levels_before"], ["r_rise"]),
        h.make_node("Less", ["r_rise", "r_key_least"], ["r_key_still"]),
        # The hit.
        h.make_node("Relu", ["r_rise"], ["r_louder"]),
        h.make_node("ReduceMean", ["r_louder"], ["r_hit_rise_inner"], axes=[3], keepdims=1),
        h.make_node("Pad", ["r_hit_rise_inner", "r_edge_pads"], ["r_hit_rise"], mode="constant"),
        h.make_node("Greater", ["r_hit_rise", "r_hit_least"], ["r_hit"]),
        h.make_node("Cast", ["r_hit"], ["r_hit_float"], to=TP.FLOAT),
        # A hit RING_FIRST..RING_LAST frames before, none from HIT_NEAR frames before to HIT_NEAR - 1 after.
        h.make_node("MaxPool", ["r_hit_float"], ["r_hit_recent"], kernel_shape=[RING_LAST - RING_FIRST + 1, 1],
                    pads=[RING_LAST - RING_FIRST, 0, 0, 0], strides=[1, 1]),
        # RING_FIRST frames later: as many frames in front, as many off the end.
        h.make_node("Pad", ["r_hit_recent", "r_ring_pads"], ["r_hit_past"], mode="constant"),
        h.make_node("MaxPool", ["r_hit_float"], ["r_hit_near"], kernel_shape=[2 * HIT_NEAR, 1],
                    pads=[HIT_NEAR, 0, HIT_NEAR - 1, 0], strides=[1, 1]),
        h.make_node("Greater", ["r_hit_past", "r_hit_near"], ["r_ring_frame"]),
        h.make_node("Slice", ["r_ring_frame", "r_rise_first", "r_rise_end", "r_time_axis"], ["r_ring_frame_inner"]),
        h.make_node("And", ["r_ring_frame_inner", "r_key_still"], ["r_struck_inner"]),
        h.make_node("Pad", ["r_struck_inner", "r_edge_pads"], ["r_struck"], mode="constant"),
    ]
    initializers = [
        # Channel 9, the 1024-point fundamental; bins 1, 4, ... 262.
        constant("r_starts", np.array([9, 1], np.int64)),
        constant("r_ends", np.array([10, 264], np.int64)),
        constant("r_axes", np.array([1, 3], np.int64)),
        constant("r_steps", np.array([1, 3], np.int64)),
        constant("r_after_first", np.array([RISE_BEFORE + RISE_AFTER], np.int64)),
        constant("r_inner", np.array([inner], np.int64)),
        constant("r_rise_first", np.array([RISE_BEFORE], np.int64)),
        constant("r_rise_end", np.array([RISE_BEFORE + inner], np.int64)),
        constant("r_edge_pads", np.array([0, 0, RISE_BEFORE, 0, 0, 0, RISE_AFTER, 0], np.int64)),
        constant("r_level_floor", np.array(math.log(level_magnitude(REFERENCE_LEVEL))
                                           - LEVEL_FLOOR * math.log(10) / 20, np.float32)),
        constant("r_key_least", np.array(KEY_RISE, np.float32)),
        constant("r_hit_least", np.array(HIT_RISE, np.float32)),
        constant("r_ring_pads", np.array([0, 0, RING_FIRST, 0, 0, 0, -RING_FIRST, 0], np.int64)),
        constant("r_none", np.array([0], np.int64)),
        constant("r_frames", np.array([FRAMES], np.int64)),
        constant("r_time_axis", np.array([2], np.int64)),
    ]
    return nodes, initializers


# A partial starts with its tone: a key that the tone map takes for a partial of a louder key below, where no
# key at a partial ratio below starts within COSTART_FRAMES frames, is struck on its own. In a room the tail
# of an earlier, lower note keeps sounding and passes the overtone test over a note an octave or a twelfth
# above that starts later (an arpeggio up through its chord, a sung line that climbs); the partials of a tone
# that starts at that moment keep their test. Engine 1.0 only, and the frames a key holds take the same test
# (else a key struck on its own ended two frames on): a partial that lasts beyond its tone's start holds, but
# with its onset silenced it starts no note.
COSTART_FRAMES = 3


def below_most_nodes(source, stem, p):
    """source [B, 690, 88] -> stem + "_below_most": at each key the largest value of source over the keys at a
    partial ratio 2 to PARTIAL_NUMBERS below (SILENT_LOGIT for those below the lowest key); p prefixes the
    constants."""
    below = sorted({keys for ratio in range(2, PARTIAL_NUMBERS + 1) for keys in ratio_keys(ratio)})
    nodes = [
        h.make_node("Pad", [source, p + "below_pads", "m_silent"], [stem + "_below"], mode="constant"),
    ] + [h.make_node("Slice", [stem + "_below", p + "below_%d_start" % k, p + "below_%d_end" % k, p + "key_axis"],
                     [stem + "_%d_below" % k]) for k in below] + [
        h.make_node("Max", [stem + "_%d_below" % k for k in below], [stem + "_below_most"]),
    ]
    initializers = [constant(p + "below_pads", np.array([0, 0, max(below), 0, 0, 0], np.int64)),
                    constant(p + "key_axis", np.array([2], np.int64))]
    for k in below:
        initializers += [constant(p + "below_%d_start" % k, np.array([max(below) - k], np.int64)),
                         constant(p + "below_%d_end" % k, np.array([max(below) - k + 88], np.int64))]
    return nodes, initializers


def costart_nodes(onset_logit, target):
    """onset_logit [B, 690, 88] -> target [B, 690, 88] (bool): a key at a partial ratio 2 to PARTIAL_NUMBERS
    below has an onset logit above zero within COSTART_FRAMES frames."""
    below_nodes, initializers = below_most_nodes("c_onset_near", "c_onset", "c_")
    nodes = by_time_max_nodes(onset_logit, "c_onset_near", COSTART_FRAMES, COSTART_FRAMES) + below_nodes + [
        h.make_node("Greater", ["c_onset_below_most", "zero"], [target]),
    ]
    return nodes, initializers


def learned_map_nodes(source, graded=False):
    """source [B, 27, 690, 264] -> "attack_logit", "held_logit", "end_logit", "offset" [B, 690, 88] from the
    network's logits and the tone map's evidence (above): held_logit is the frame logit; ungraded (the C11
    model) the attack logit is the onset logit (below C3 less LOW_ONSET_SHIFT), so the decoding's attack
    threshold reads the network's confidence; graded (Engine 1.0) the onsets are the frames where the onset
    logit peaks above ONSET_LOGIT, with the tone map's loudness grades. The offset places each start in the middle of the frame before its
    onset frame (the training targets' convention); end_logit never peaks."""
    nodes, initializers = tone_net_nodes(source)
    more_nodes, more_initializers = prefixed(*tone_map_nodes(source, graded=False), "t_", {source})
    nodes += more_nodes
    initializers += more_initializers
    keys = np.arange(88) + 21
    initializers += [
        constant("zero", np.array(0.0, np.float32)),  # also the padding value the start model reads
        constant("m_plane_axis", np.array([1], np.int64)),
        constant("m_silent", np.array(SILENT_LOGIT, np.float32)),
        constant("m_key_shape", np.array([0, 0, 88, 3], np.int64)),
        constant("m_placed_keys", keys < PLACED_BELOW),
        constant("m_unlearnt_keys", (keys < LEARNT_LOWEST) | (keys > LEARNT_HIGHEST)),
        constant("m_end_value", np.array(SILENT_LOGIT, np.float32)),
        constant("m_offset_value", np.array(-0.5, np.float32)),
    ]

    # Steady noise.
    nodes += [
        h.make_node("Reshape", ["t_fundamental_magnitude", "m_key_shape"], ["m_clean_bins"]),
        h.make_node("ReduceMax", ["m_clean_bins"], ["m_clean_key"], axes=[3], keepdims=0),
        h.make_node("MaxPool", ["m_clean_key"], ["m_clean_near"], kernel_shape=[3], pads=[1, 1], strides=[1]),
    ] + by_time_max_nodes("m_clean_near", "m_clean_around", PRESENT_FRAMES, PRESENT_FRAMES) + [
        h.make_node("Greater", ["m_clean_around", "zero"], ["m_present"]),
        # Partials.
        h.make_node("Less", ["t_overtone_logit", "zero"], ["m_partial_here" if graded else "m_partial_may"]),
    ]
    if not graded:
        # Ungraded, only beneath a key the network hears, or beneath a key much louder (see above): the
        # network's frame logit on the keys of which the key can be partial 2 to PARTIAL_NUMBERS (the tone
        # map's test follows composite ratios through their factors, so the sixth partial of a bass whose third
        # the network does not hear as a note is found by the bass itself).
        below_nodes, below_initializers = below_most_nodes("net_frame", "m_net_frame", "m_")
        nodes += [
            h.make_node("Less", ["t_overtone_logit", "m_partial_louder"], ["m_partial_louder_here"]),
        ] + below_nodes + [
            h.make_node("Greater", ["m_net_frame_below_most", "zero"], ["m_note_below"]),
            h.make_node("And", ["m_partial_may", "m_note_below"], ["m_partial_of_note"]),
            h.make_node("Or", ["m_partial_of_note", "m_partial_louder_here"], ["m_partial_here"]),
        ]
        initializers += [constant("m_partial_louder", np.array(PARTIAL_LOUDER_LOGIT, np.float32))] + below_initializers
    nodes += [
        h.make_node("Cast", ["m_partial_here"], ["m_partial_float"], to=TP.FLOAT),
    ] + by_time_max_nodes("m_partial_float", "m_partial_around", OVERTONE_FRAMES, OVERTONE_FRAMES) + [
        h.make_node("Greater", ["m_partial_around", "zero"], ["m_partial_near" if graded else "m_partial"]),
    ]
    if graded:
        # Graded, a key is a partial only where a key below starts with it (costart_nodes).
        more_nodes, more_initializers = costart_nodes("net_onset", "m_partial_costart")
        nodes += more_nodes + [h.make_node("And", ["m_partial_near", "m_partial_costart"], ["m_partial"])]
        initializers += more_initializers
    nodes += [
        h.make_node("Not", ["m_partial"], ["m_no_partial"]),
        h.make_node("And", ["m_present", "m_no_partial"], ["m_may_sound"]),
        # Placement below C3: the keys the tone map holds, and their neighbours.
        h.make_node("Greater", [TM_HELD, "zero"], ["m_tm_holds"]),
        h.make_node("Cast", ["m_tm_holds"], ["m_tm_holds_float"], to=TP.FLOAT),
    ] + by_time_max_nodes("m_tm_holds_float", "m_tm_near", PLACED_FRAMES, PLACED_FRAMES) + [
        h.make_node("MaxPool", ["m_tm_near"], ["m_tm_beside"], kernel_shape=[3], pads=[1, 1], strides=[1]),
        h.make_node("Greater", ["m_tm_near", "zero"], ["m_tm_key_any"]),
        h.make_node("And", ["m_tm_key_any", "m_placed_keys"], ["m_placed"]),
        h.make_node("Greater", ["m_tm_beside", "zero"], ["m_tm_beside_any"]),
        h.make_node("Not", ["m_placed"], ["m_not_placed"]),
        h.make_node("And", ["m_tm_beside_any", "m_not_placed"], ["m_beside_some"]),
        h.make_node("And", ["m_beside_some", "m_placed_keys"], ["m_beside_placed"]),
        # Lasting tones of the tone map outside the learnt registers (a morphological opening over time).
        h.make_node("Unsqueeze", [TM_HELD, "m_plane_axis"], ["m_tm_held_plane"]),
        h.make_node("Neg", ["m_tm_held_plane"], ["m_tm_held_negated"]),
        h.make_node("MaxPool", ["m_tm_held_negated"], ["m_tm_eroded_negated"], kernel_shape=[LASTING_FRAMES, 1],
                    pads=[LASTING_FRAMES // 2, 0, LASTING_FRAMES - 1 - LASTING_FRAMES // 2, 0], strides=[1, 1]),
        h.make_node("Neg", ["m_tm_eroded_negated"], ["m_tm_eroded"]),
        h.make_node("MaxPool", ["m_tm_eroded"], ["m_tm_opened"], kernel_shape=[LASTING_FRAMES, 1],
                    pads=[LASTING_FRAMES - 1 - LASTING_FRAMES // 2, 0, LASTING_FRAMES // 2, 0], strides=[1, 1]),
        h.make_node("Squeeze", ["m_tm_opened", "m_plane_axis"], ["m_tm_lasting_logit"]),
        h.make_node("Greater", ["m_tm_lasting_logit", "zero"], ["m_tm_lasting_any"]),
        h.make_node("And", ["m_tm_lasting_any", "m_unlearnt_keys"], ["m_tm_lasting"]),
    ]
    # The tone map's onsets of what it adds: where what it holds turns positive.
    nodes += [
        # The previous frame's value: one frame in front, the last one off.
        h.make_node("Pad", [TM_HELD, "m_previous_pads", "m_silent"], ["m_tm_previous"], mode="constant"),
        h.make_node("LessOrEqual", ["m_tm_previous", "zero"], ["m_tm_was_silent"]),
        h.make_node("And", ["m_tm_holds", "m_tm_was_silent"], ["m_tm_crossing"]),
        h.make_node("Where", ["m_tm_crossing", "m_tm_attack", "m_tm_no_attack"], ["m_tm_attack_logit"]),
    ]
    initializers += [constant("m_previous_pads", np.array([0, 1, 0, 0, -1, 0], np.int64)),
                     constant("m_tm_attack", np.array(4.0, np.float32)),
                     constant("m_tm_no_attack", np.array(-4.0, np.float32))]
    # Restrikes: the key held through the frames before (the frame logit of the previous frame, then the
    # largest of its negation over RESTRIKE_FRAMES frames below zero).
    nodes += [
        h.make_node("Pad", ["net_frame", "m_previous_pads", "m_silent"], ["m_net_frame_previous"], mode="constant"),
        h.make_node("Neg", ["m_net_frame_previous"], ["m_net_frame_previous_negated"]),
    ] + by_time_max_nodes("m_net_frame_previous_negated", "m_net_frame_past_negated", RESTRIKE_FRAMES - 1, 0) + [
        h.make_node("Less", ["m_net_frame_past_negated", "zero"], ["m_was_held"]),
        h.make_node("Where", ["m_was_held", "m_restrike_shift", "zero"], ["m_onset_shift"]),
        h.make_node("Sub", ["net_onset", "m_onset_shift"], ["m_net_onset_shifted"]),
    ]
    initializers.append(constant("m_restrike_shift", np.array(RESTRIKE_SHIFT, np.float32)))
    # Graded (Engine 1.0), a struck drum's ring starts no note. The C11 model goes without: its one-thread
    # budget has no saving beside it to pay for the rule (in Multi, one-drum loops gave 86 notes a minute with
    # it against 97).
    onset = "m_net_onset_shifted"
    if graded:
        more_nodes, more_initializers = struck_ring_nodes(source)
        nodes += more_nodes + [h.make_node("Reshape", ["r_struck", "n_map_shape"], ["m_struck"]),
                               h.make_node("Where", ["m_struck", "m_silent", onset], ["m_net_onset_unstruck"])]
        initializers += more_initializers
        onset = "m_net_onset_unstruck"
    for logit, tone_map, target in (("net_frame", TM_HELD, "held_logit"), (onset, "m_tm_attack_logit", "m_onset")):
        q = "m_" + logit + "_"
        nodes += [
            h.make_node("Where", ["m_may_sound", logit, "m_silent"], [q + "heard"]),
            h.make_node("MaxPool", [q + "heard"], [q + "beside"], kernel_shape=[3], pads=[1, 1], strides=[1]),
            h.make_node("Where", ["m_placed", q + "beside", q + "heard"], [q + "moved"]),
            h.make_node("Where", ["m_beside_placed", "m_silent", q + "moved"], [q + "placed"]),
        ]
        if target == "held_logit":
            # The network hears nothing within two keys: the frames the tone map adds.
            nodes += [
                h.make_node("MaxPool", [q + "placed"], ["m_network_near"], kernel_shape=[5], pads=[2, 2],
                            strides=[1]),
                h.make_node("Less", ["m_network_near", "zero"], ["m_network_silent"]),
                h.make_node("And", ["m_tm_lasting", "m_network_silent"], ["m_added"]),
            ]
        nodes += [h.make_node("Where", ["m_added", tone_map, q + "placed"], [target])]
    nodes += [h.make_node("Mul", ["net_frame", "zero"], ["m_held_zero"]),
              h.make_node("Add", ["m_held_zero", "m_end_value"], ["end_logit"]),
              h.make_node("Add", ["m_held_zero", "m_offset_value"], ["offset"])]
    if not graded:
        nodes.append(h.make_node("Sub", ["m_onset", "m_low_onset_shift"], ["attack_logit"]))
        initializers.append(constant("m_low_onset_shift", np.where(keys < LOW_ONSET_BELOW, LOW_ONSET_SHIFT,
                                                                   0.0).astype(np.float32)))
        return pruned(nodes, initializers, MAP_NAMES, ["zero"])
    initializers.append(constant("m_onset_least", np.array(ONSET_LOGIT, np.float32)))
    nodes += by_time_max_nodes("m_onset", "m_onset_peak", 1, 1) + [
        h.make_node("GreaterOrEqual", ["m_onset", "m_onset_peak"], ["m_is_peak"]),
        h.make_node("Greater", ["m_onset", "m_onset_least"], ["m_is_likely"]),
        h.make_node("And", ["m_is_peak", "m_is_likely"], ["is_onset"]),
    ]
    more_nodes, more_initializers = attack_nodes(True, "fundamental_key_level")
    return pruned(nodes + more_nodes, initializers + more_initializers, MAP_NAMES, ["zero"])


# Whether the generated models hear through the network (True) or through the tone map's rules (False); the
# generator sets it from its command line.
LEARNED = True


def hearing_nodes(source, graded=False):
    """The four maps of the features, from the network or the tone map (see LEARNED)."""
    if LEARNED:
        return learned_map_nodes(source, graded)
    return tone_map_nodes(source, graded)


def second_hearing_nodes(source):
    """The four maps of Engine 1.0's secondary models ("raw" and "wide"), graded: the tone map's alone. They
    are the decisions' second opinion, and they run on every tile beside the main chain: with the network
    there as well the held-out corpus' note F1 stayed the same, and every tile took the network's time twice
    more."""
    return tone_map_nodes(source, graded=True)
