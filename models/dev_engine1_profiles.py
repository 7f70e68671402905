"""Forcing profiles of the development Engine 1.0 set: small variants of the neutral set, each of which
drives one decision (or one error path) to its other branch. A profile folder holds links to the neutral
files except the few files it changes or deletes. What each profile is expected to show is tabled in
engine1-profiles.md beside this file, for the tests of the decision stages.
"""

import numpy as np
from onnx import TensorProto as TP
from onnx import helper as h

from dev_engine1_acoustic import (FINE, MAP, MAPS, SILENT, SPEC, STEPS, ema_model, head_model,
                                  secondary_model, shift_keys_nodes, start_model)
from dev_engine1_decisions import (SELECTORS_SIZE, Selectors, head, interval_model, interval_norm, leaf,
                                   stump, tree)
from dev_onnx import constant, finish, tensor

DELETE = None


def heads(names, **change):
    return {name + ".onnx": head(name, **change) for name in names}


def bank(prefix, count=4):
    return ["%s-%d" % (prefix, i) for i in range(count)]


ENV = ["env-351", "env-352", "env-353"]
LITERAL = ["literal-0", "literal-1", "literal-2"]
DRIFT = ["drift-0", "drift-1", "drift-2"]


def merged(*parts):
    result = {}
    for part in parts:
        result.update(part)
    return result


def narrow_ema():
    """ema as it is, but declaring its "x8" input with half the channels: the runtime refuses the tensor the
    engine gives it, with a message of several lines."""
    model = ema_model()
    x8 = next(value for value in model.graph.input if value.name == "x8")
    x8.type.tensor_type.shape.dim[3].dim_value //= 2
    return model.SerializeToString()


def rewired_maps(model, extra_nodes, extra_initializers):
    """The model with its four maps computed by extra_nodes from the maps it made, renamed <map>_plain;
    the extra nodes go in just before the first node that reads a map."""
    plain = {name: name + "_plain" for name in MAPS}
    graph = model.graph
    nodes = list(graph.node)
    for node in nodes:
        node.output[:] = [plain.get(value, value) for value in node.output]
    first = next((i for i, node in enumerate(nodes) if set(node.input) & set(MAPS)), len(nodes))
    nodes[first:first] = extra_nodes
    return finish(graph.name, nodes, list(graph.input), list(graph.output),
                  list(graph.initializer) + extra_initializers)


def octave_up_nodes(where, prefix):
    """<map>_plain -> <map>: where the bool [1, 690, 88] `where` holds, each key also shows what the key an
    octave below shows (the larger logit; that key's offset)."""
    nodes, initializers = [], []
    for name in MAPS:
        q = prefix + name + "_"
        shift_nodes, shift_initializers = shift_keys_nodes(name + "_plain", q + "up", 12, SILENT[name], q)
        nodes += shift_nodes
        initializers += shift_initializers
        shown = q + "up"
        if name != "offset":
            nodes.append(h.make_node("Max", [name + "_plain", q + "up"], [q + "larger"]))
            shown = q + "larger"
        nodes.append(h.make_node("Where", [where, shown, name + "_plain"], [name]))
    return nodes, initializers


def ema_doubled_below(pitch):
    """ema with every tone below `pitch` also shown an octave up: the slowed-down ratio passes, which move
    the audio's tones below it, then hear each tone's octave, while the main pass over tones at or above it
    is unchanged."""
    keys = np.zeros(MAP, bool)
    keys[:, :, 12:pitch - 21 + 12] = True
    nodes, initializers = octave_up_nodes("doubled_keys", "doubled_")
    initializers.append(constant("doubled_keys", keys))
    return rewired_maps(ema_model(), nodes, initializers).SerializeToString()


def start_octave_in_variants():
    """start with every tone also shown an octave up where the features' half-frequency channel (0) or
    double-frequency channel (2) is quieter than the fundamental channel (1) holds the same frequency: the
    variant masks of the extra passes 1, 84 and 4 make them so, the main pass leaves them alike."""
    p = "variant_"
    nodes, initializers = [], [constant(p + "key_shape", np.array([0, 0, 88, 3], np.int64)),
                               constant(p + "margin", np.array(0.3, np.float32)),
                               constant(p + "half", np.array(0.5, np.float32))]
    for channel in (0, 1, 2):
        level = "%sch%d" % (p, channel)
        nodes += [h.make_node("Gather", ["spec", level + "_index"], [level + "_bins"], axis=1),
                  h.make_node("Reshape", [level + "_bins", p + "key_shape"], [level + "_grouped"]),
                  h.make_node("ReduceMax", [level + "_grouped"], [level], axes=[3], keepdims=0)]
        initializers.append(constant(level + "_index", np.array(channel, np.int64)))
    # At key k: the fundamental of key k - 12 against the half-frequency band of k and the double-frequency
    # band of k - 24, which all read the same frequency.
    for source, keys in ((p + "ch1", 12), (p + "ch2", 24)):
        more_nodes, more_initializers = shift_keys_nodes(source, "%s_up%d" % (source, keys), keys, -3.0,
                                                         "%s_up%d_" % (source, keys))
        nodes += more_nodes
        initializers += more_initializers
    nodes += [h.make_node("Sub", [p + "ch1_up12", p + "ch0"], [p + "half_quieter"]),
              h.make_node("Sub", [p + "ch1_up12", p + "ch2_up24"], [p + "double_quieter"]),
              h.make_node("Max", [p + "half_quieter", p + "double_quieter"], [p + "quieter"]),
              h.make_node("Greater", [p + "quieter", p + "margin"], [p + "frame_mask"]),
              # Over 4 frames on either side, so that a tone's onset frame counts too.
              h.make_node("Cast", [p + "frame_mask"], [p + "frame_float"], to=TP.FLOAT),
              h.make_node("Transpose", [p + "frame_float"], [p + "by_time"], perm=[0, 2, 1]),
              h.make_node("MaxPool", [p + "by_time"], [p + "spread_by_time"], kernel_shape=[9], pads=[4, 4],
                          strides=[1]),
              h.make_node("Transpose", [p + "spread_by_time"], [p + "spread"], perm=[0, 2, 1]),
              h.make_node("Greater", [p + "spread", p + "half"], [p + "keys"])]
    map_nodes, map_initializers = octave_up_nodes(p + "keys", p)
    return rewired_maps(start_model(), nodes + map_nodes, initializers + map_initializers).SerializeToString()


def silent_model(name, inputs):
    """Maps that hold no tone at all, whatever the inputs."""
    nodes, initializers = [], [constant("map_dims", np.array(MAP, np.int64))]
    for output in MAPS:
        nodes.append(h.make_node("ConstantOfShape", ["map_dims"], [output],
                                 value=h.make_tensor(output + "_fill", TP.FLOAT, [1], [SILENT[output]])))
    outputs = [tensor(output, MAP) for output in MAPS]
    return finish(name, nodes, inputs, outputs, initializers).SerializeToString()


def profiles():
    """profile name -> {file name: bytes, a Selectors table, or DELETE}."""
    # Register vote of the selection stage: the register table votes for +12 (its outputs follow the shift
    # table 0, +12, -12, +24, -24).
    register_up = {"frozen-reg.tree": tree("frozen-reg", [0.0, 1.0, 0.0, 0.0, 0.0])}
    # The three drift heads put every note at shift 0 with probability ~1: confident, so they take back an
    # upward octave.
    drift_back = heads(DRIFT, bias=[10.0, 0.0, 0.0, 0.0, 0.0])
    # The octave vote: "upper" (ema run with the +12 gain lowered) shows every tone 12 keys higher.
    octave_vote = {"ema.onnx": ema_model(upper_keys=12).SerializeToString()}
    # Pulse pruning: the class vote starts it (class 3) and "pulseall" flags the best third of the notes.
    pulse = {"frozen-cls.tree": tree("frozen-cls", [0.0, 0.0, 0.0, 1.0]), "pulseall.tree": tree("pulseall", [1.0])}
    # Level choice: the three level heads put pairing 10 (level 2, no shift) far ahead.
    level_two = heads(ENV, bias=[20.0 if i == 10 else 0.0 for i in range(20)])
    # The guard bank's drop vote (output 4) from three of its four heads: 3 positive values are enough.
    guard_drop = heads(bank("guard", 3), bias=[0.0, 0.0, 0.0, 0.0, 1.0])
    # Output 4 = 3 - 10 x (duration: row position 26, centre 0, scale 1): a drop vote for notes shorter than
    # 0.28 s (mean over the four heads 0.75 x (3 - 10 d) >= 0.14).
    guard_drop_short = heads(bank("guard", 3), bias=[0.0, 0.0, 0.0, 0.0, 3.0], weights={(26, 4): -10.0})
    # The noisy trees answer d ~ 1 for +12 (kind 2: the logistic function of 20).
    noisy_up = {"noisy-%d.tree" % i: tree("noisy-%d" % i, [20.0]) for i in range(4)}
    # Quiet proposals: risk4096 raises every onset's attack logit by 4, so quiet tones become risk4096
    # onsets; three "both" heads accept every proposal.
    quiet = merged({"risk4096.onnx": head_model("risk4096", attack_boost=4.0).SerializeToString()},
                   heads(bank("both", 3), bias=[1.0]))
    # The register table votes +12 only for a list with at least a quarter of its notes below MIDI 45 (no key
    # two octaves down: feature 4, the mean of onset column 4, at most -12) and less than a quarter above MIDI
    # 84 (no key two octaves up: feature 3 above -12). Alternating notes below 45 and above 84 vote +12, and
    # so do both halves of them in time; their higher-pitched half alone doubts it, and so does their
    # re-analysis a whole tone higher, which takes the high notes past 84.
    doubting = leaf([1.0, 0.0, 0.0, 0.0, 0.0])
    register_unless_doubt = [(4, 1, 2, 1, -12.0, [0.0] * 5), (3, 3, 4, 1, -12.0, [0.0] * 5), doubting,
                             doubting, leaf([0.0, 1.0, 0.0, 0.0, 0.0])]
    doubled_below_60 = {"ema.onnx": ema_doubled_below(60)}
    head_inputs = [tensor("x8", STEPS), tensor("fine", FINE)]
    selector_veto = Selectors()
    selector_veto.set_class_labels(1, 0.0)  # class 1 votes 0 >= -0.7: it objects

    return {
        "register+12": register_up,
        "register+12-drift": merged(register_up, drift_back),
        "literal+12": heads(LITERAL, bias=[0.0, 10.0, 0.0, 0.0, 0.0]),
        "pulse": pulse,
        "pulse-chords": merged(pulse, {"chords.tree": tree("chords", [1.0])}),
        "level-2": level_two,
        "octave-vote": octave_vote,
        "octave-vote-drift": merged(octave_vote, drift_back),
        "octave-vote-drift-veto": merged(octave_vote, drift_back, {"selectors.bin": selector_veto}),
        # "lower" 12 keys up and "upper" 12 down: the octave vote cancels (t = 0); the rebalance tree says
        # yes, or (control) keeps its neutral no.
        "rebalance": {"ema.onnx": ema_model(lower_keys=12, upper_keys=-12).SerializeToString(),
                      "rebal.tree": tree("rebal", [1.0])},
        "rebalance-control": {"ema.onnx": ema_model(lower_keys=12, upper_keys=-12).SerializeToString()},
        "wide+12": {"wide.onnx": secondary_model("wide", keys=12).SerializeToString()},
        # The tied tree scores the shifts +-12 (|s| = feature 3 <= 18) 1 and +-24 0.
        "tied": {"tied.tree": tree("tied", nodes=stump(3, 18.0, [1.0], [0.0]))},
        "add-tree": {"add.tree": tree("add", [5.0])},
        "shuffle+12": heads(bank("shuffle"), bias=[10.0 if i == 1 else 0.0 for i in range(10)]),
        "guard-drop": guard_drop,
        "guard-drop-short": guard_drop_short,
        "noisy+12": noisy_up,
        "noisy+12-guard-drop-short": merged(noisy_up, guard_drop_short),
        "quiet": quiet,
        "interval-down": {name + ".onnx": interval_model(name, pattern=(5.0, 0.0, 0.0))
                          for name in ("interval-full-0", "interval-full-1")},
        "masked-add": merged(level_two, {"masked-phrase.onnx": head("masked-phrase", bias=[5.0])}),
        "octave-correction": {"frozen-reg.tree": tree("frozen-reg", nodes=register_unless_doubt)},
        # The chosen level (0.9) lacks a quiet chord member that the main decode holds; the cadence head
        # wants it back.
        "cadence-add": merged(level_two, {"cadence-local.onnx": head("cadence-local", bias=[10.0])}),
        # The masked-phrase head finds every note implausible; with the heads and "wide" silent, only the
        # families of "ema" and "raw" confirm a note, few enough for the head to be asked.
        "masked-remove": merged({"masked-phrase.onnx": head("masked-phrase", bias=[-10.0])},
                                {name + ".onnx": silent_model(name, head_inputs)
                                 for name in ("focus", "joint", "rl", "supervised")},
                                {"wide.onnx": silent_model("wide", [tensor("spec", SPEC)])}),
        # The extra passes hear every tone an octave up as well; the main pass is unchanged.
        "ascend": {"start.onnx": start_octave_in_variants()},
        # The slowed-down passes hear each tone an octave up as well (the dry pairing adds those notes); the
        # replace bank votes for them, or (control) keeps its neutral no.
        "replace": merged(doubled_below_60, heads(bank("replace", 3), bias=[0.0, 1.0])),
        "replace-control": doubled_below_60,
        # Error paths.
        "no-tied": {"tied.tree": DELETE},
        "no-selectors": {"selectors.bin": DELETE},
        "short-selectors": {"selectors.bin": Selectors(size=SELECTORS_SIZE - 1)},
        "no-focus": {"focus.onnx": DELETE},
        "short-norm": {"interval.norm": interval_norm(348)},
        "damaged-ema": {"ema.onnx": ema_model().SerializeToString()[:100]},
        "narrow-ema": {"ema.onnx": narrow_ema()},
    }
