"""Forcing profiles of the development Engine 1.0 set: small variants of the neutral set, each of which
drives one decision (or one error path) to its other branch. A profile folder holds links to the neutral
files except the few files it changes or deletes. What each profile is expected to show is tabled in
engine1-profiles.md beside this file, for the tests of the decision stages.
"""

from dev_engine1_acoustic import ema_model, head_model, secondary_model
from dev_engine1_decisions import (SELECTORS_SIZE, Selectors, head, interval_model, interval_norm, stump,
                                   tree)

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
        # Error paths.
        "no-tied": {"tied.tree": DELETE},
        "no-selectors": {"selectors.bin": DELETE},
        "short-selectors": {"selectors.bin": Selectors(size=SELECTORS_SIZE - 1)},
        "no-focus": {"focus.onnx": DELETE},
        "short-norm": {"interval.norm": interval_norm(348)},
        "damaged-ema": {"ema.onnx": ema_model().SerializeToString()[:100]},
        "narrow-ema": {"ema.onnx": narrow_ema()},
    }
