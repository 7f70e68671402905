"""The 13 acoustic models of the development Engine 1.0 set.

Every map output carries the graded maps of the harmonic features that the note network trained here and the
tone map's evidence give (tone_net.py), or the tone map's alone (tone_map.py, --tone-map), so the maps decode
to the tones of the audio with onsets at their starts and attack peaks that grow with loudness:

    start     "spec" [1, 27, 690, 264] -> "x4" [1, 173, 88, 288] (zeros), "fine" [1, 690, 88, 96]
              (channels 0-3: attack logit, held logit, end logit, offset; 4-95 zeros),
              "block2" [1, 173, 88, 288] (zeros)
    middle    "x4", "gain" [1080] -> "x8" = x4, "block6" (zeros); the gain is not read
    ema       "x8", "fine", "gain" -> "attack_logit", "held_logit", "end_logit", "offset" [1, 690, 88]
              (fine's channels 0-3), "hidden" = fine, "block10" (zeros, as x8), "guide" [1, 128] (zeros)
    focus, joint, rl, supervised, risk2048, risk3072, risk4096, transfer
              "x8", "fine" -> the four maps (fine's channels 0-3)
    raw, wide "spec" -> the four maps of the tone map

So "lower" and "upper" (ema with a lowered gain) and every head give the same maps as "ema"; the variant
chains' masks never touch channel 1, which is all the tone map reads (the network reads other harmonics too,
so through it their maps differ). The hidden and block tensors carry no meaning beyond that; the
forcing profiles change single models (key shifts, a boosted attack) to drive the decision stages.
"""

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_onnx import constant, finish, tensor
from tone_net import hearing_nodes, second_hearing_nodes

MAPS = ("attack_logit", "held_logit", "end_logit", "offset")
HEADS = ("focus", "joint", "rl", "supervised", "risk2048", "risk3072", "risk4096", "transfer")
SPEC = [1, 27, 690, 264]
STEPS = [1, 173, 88, 288]
FINE = [1, 690, 88, 96]
MAP = [1, 690, 88]
# fine's channels as groups of as many as there are maps.
FINE_GROUPS = FINE[3] // len(MAPS)
GAIN = [1080]
# What a shifted map shows on the keys its shift uncovers: no tone.
SILENT = {"attack_logit": -10.0, "held_logit": -10.0, "end_logit": -10.0, "offset": 0.0}


def zeros_nodes(name, dims):
    return [h.make_node("ConstantOfShape", [name + "_dims"], [name],
                        value=h.make_tensor(name + "_fill", TP.FLOAT, [1], [0.0]))], \
        [constant(name + "_dims", np.array(dims, np.int64))]


def split_fine_nodes(suffix=""):
    """fine [1, 690, 88, 96] -> the four maps + suffix [1, 690, 88]: channels 0 to 3. They are taken together
    and made planes, then split: a slice of one channel would read the cache line of every frame and key once
    per map (four times 3.9 MB), where one take of the four reads them once. The four are taken by a pool of
    one value a window that steps over the other channels (fine as one plane of rows of four channels, every
    FINE_GROUPS-th row kept): the same values bit for bit, infinities and NaNs included, and the runtime's
    pooling takes the 60,720 short rows in about half the time of its slice."""
    nodes = [h.make_node("Reshape", ["fine", "fine_rows_dims"], ["fine_rows"]),
             h.make_node("MaxPool", ["fine_rows"], ["fine_map_rows"], kernel_shape=[1, 1], strides=[FINE_GROUPS, 1]),
             h.make_node("Reshape", ["fine_map_rows", "fine_maps_dims"], ["fine_maps"]),
             h.make_node("Transpose", ["fine_maps"], ["map_planes"], perm=[0, 3, 1, 2]),
             h.make_node("Split", ["map_planes"], [name + "_plane" for name in MAPS], axis=1)]
    nodes += [h.make_node("Reshape", [name + "_plane", "map_dims"], [name + suffix]) for name in MAPS]
    initializers = [constant("map_dims", np.array(MAP, np.int64)),
                    constant("fine_rows_dims", np.array([1, 1, MAP[1] * MAP[2] * FINE_GROUPS, len(MAPS)], np.int64)),
                    constant("fine_maps_dims", np.array(MAP + [len(MAPS)], np.int64))]
    return nodes, initializers


def shift_keys_nodes(source, target, keys, fill, prefix):
    """source [1, 690, 88] -> target: every value moved `keys` keys up (negative: down); the uncovered keys
    hold fill."""
    width = abs(keys)
    kept_start, kept_end = (0, 88 - keys) if keys > 0 else (width, 88)
    nodes = [
        h.make_node("Slice", [source, prefix + "kept_start", prefix + "kept_end", prefix + "key_axis"],
                    [prefix + "kept"]),
        h.make_node("Expand", [prefix + "fill", prefix + "fill_dims"], [prefix + "uncovered"]),
        h.make_node("Concat", [prefix + "uncovered", prefix + "kept"] if keys > 0 else
                    [prefix + "kept", prefix + "uncovered"], [target], axis=2),
    ]
    initializers = [
        constant(prefix + "kept_start", np.array([kept_start], np.int64)),
        constant(prefix + "kept_end", np.array([kept_end], np.int64)),
        constant(prefix + "key_axis", np.array([2], np.int64)),
        constant(prefix + "fill", np.array(fill, np.float32)),
        constant(prefix + "fill_dims", np.array([1, 690, width], np.int64)),
    ]
    return nodes, initializers


def start_model():
    nodes, initializers = hearing_nodes("spec", graded=True)
    nodes += [h.make_node("Unsqueeze", [name, "last_axis_only"], [name + "_column"]) for name in MAPS]
    nodes += [h.make_node("Concat", [name + "_column" for name in MAPS], ["fine_maps"], axis=3),
              h.make_node("Pad", ["fine_maps", "fine_pads", "zero"], ["fine"], mode="constant")]
    initializers += [constant("last_axis_only", np.array([3], np.int64)),
                     constant("fine_pads", np.array([0, 0, 0, 0, 0, 0, 0, FINE[3] - len(MAPS)], np.int64))]
    for name in ("x4", "block2"):
        more_nodes, more_initializers = zeros_nodes(name, STEPS)
        nodes += more_nodes
        initializers += more_initializers
    return finish("start", nodes, [tensor("spec", SPEC)],
                  [tensor("x4", STEPS), tensor("fine", FINE), tensor("block2", STEPS)], initializers)


def middle_model():
    nodes, initializers = zeros_nodes("block6", STEPS)
    nodes.append(h.make_node("Identity", ["x4"], ["x8"]))
    return finish("middle", nodes, [tensor("x4", STEPS), tensor("gain", GAIN)],
                  [tensor("x8", STEPS), tensor("block6", STEPS)], initializers)


def gain_lowered_nodes(first, name):
    """name: a bool that is true when the 72 gain values from first on are lowered (their sum below 54)."""
    return [h.make_node("Slice", ["gain", name + "_start", name + "_end"], [name + "_values"]),
            h.make_node("ReduceSum", [name + "_values"], [name + "_sum"], keepdims=0),
            h.make_node("Less", [name + "_sum", "lowered_sum"], [name])], \
        [constant(name + "_start", np.array([first], np.int64)),
         constant(name + "_end", np.array([first + 72], np.int64))]


def ema_model(lower_keys=0, upper_keys=0):
    """lower_keys / upper_keys: key shifts of the maps when the gain is lowered for the shift -12 (values
    288..359) or +12 (values 720..791), which is how the chain makes "lower" and "upper"; 0: no shift."""
    shifted = lower_keys != 0 or upper_keys != 0
    nodes, initializers = split_fine_nodes("_plain" if shifted else "")
    if shifted:
        initializers.append(constant("lowered_sum", np.array(54.0, np.float32)))
        for first, keys, flag in ((288, lower_keys, "lower_gain"), (720, upper_keys, "upper_gain")):
            more_nodes, more_initializers = gain_lowered_nodes(first, flag)
            nodes += more_nodes
            initializers += more_initializers
        for name in MAPS:
            current = name + "_plain"
            for keys, flag in ((lower_keys, "lower_gain"), (upper_keys, "upper_gain")):
                if keys == 0:
                    continue
                prefix = "%s_%s_" % (name, flag)
                more_nodes, more_initializers = shift_keys_nodes(current, prefix + "shifted", keys, SILENT[name],
                                                                 prefix)
                result = name if flag == "upper_gain" or upper_keys == 0 else prefix + "result"
                nodes += more_nodes + [h.make_node("Where", [flag, prefix + "shifted", current], [result])]
                initializers += more_initializers
                current = result
    # "block10" is x8, zeros throughout, made as zeros: the runtime computes every node whether or not its
    # output is asked for, but a constant costs only where it is.
    for name, dims in (("guide", [1, 128]), ("block10", STEPS)):
        more_nodes, more_initializers = zeros_nodes(name, dims)
        nodes += more_nodes
        initializers += more_initializers
    nodes.append(h.make_node("Identity", ["fine"], ["hidden"]))
    return finish("ema", nodes, [tensor("x8", STEPS), tensor("fine", FINE), tensor("gain", GAIN)],
                  [tensor(name, MAP) for name in MAPS]
                  + [tensor("hidden", FINE), tensor("block10", STEPS), tensor("guide", [1, 128])], initializers)


def head_model(name, attack_boost=0.0):
    """attack_boost: added to the attack logit wherever it exceeds -5 (the onsets), 0: none."""
    nodes, initializers = split_fine_nodes("_plain" if attack_boost else "")
    if attack_boost:
        nodes += [h.make_node("Greater", ["attack_logit_plain", "onset_floor"], ["is_onset"]),
                  h.make_node("Cast", ["is_onset"], ["onset"], to=TP.FLOAT),
                  h.make_node("Mul", ["onset", "boost"], ["onset_boost"]),
                  h.make_node("Add", ["attack_logit_plain", "onset_boost"], ["attack_logit"])]
        nodes += [h.make_node("Identity", [other + "_plain"], [other]) for other in MAPS[1:]]
        initializers += [constant("onset_floor", np.array(-5.0, np.float32)),
                         constant("boost", np.array(attack_boost, np.float32))]
    return finish(name, nodes, [tensor("x8", STEPS), tensor("fine", FINE)],
                  [tensor(output, MAP) for output in MAPS], initializers)


def secondary_model(name, keys=0):
    """The tone map of the features; keys: a key shift of all four maps (0: none)."""
    nodes, initializers = second_hearing_nodes("spec")
    if keys:
        # The tone map's own outputs become the sources of the shifted maps.
        unshifted = {output: output + "_unshifted" for output in MAPS}
        for node in nodes:
            node.output[:] = [unshifted.get(value, value) for value in node.output]
        for output in MAPS:
            more_nodes, more_initializers = shift_keys_nodes(unshifted[output], output, keys, SILENT[output],
                                                             output + "_shift_")
            nodes += more_nodes
            initializers += more_initializers
    return finish(name, nodes, [tensor("spec", SPEC)], [tensor(output, MAP) for output in MAPS], initializers)


def acoustic_models():
    """name -> model of the neutral set, in file-name order of no importance."""
    models = {"start": start_model(), "middle": middle_model(), "ema": ema_model(),
              "raw": secondary_model("raw"), "wide": secondary_model("wide")}
    for name in HEADS:
        models[name] = head_model(name)
    return models
