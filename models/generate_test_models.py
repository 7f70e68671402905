#!/usr/bin/python3
"""Generates tiny models that break one input or output contract each, for the model-session tests.

    generate_test_models.py OUTPUT_FOLDER

Layout: OUTPUT_FOLDER/notes/<case>/{frontend.onnx, notes.onnx, operating.json},
        OUTPUT_FOLDER/c11/<case>/c11.onnx, OUTPUT_FOLDER/stems/<case>.onnx,
        OUTPUT_FOLDER/engine1/<model>.onnx (Engine 1.0's session and run tests),
        OUTPUT_FOLDER/engine1-heads/<case>.onnx (head models, "x" [rows, features] -> "y"),
        OUTPUT_FOLDER/engine1-bank/{echo-0..3.onnx, selectors.bin} (a bank of four echo heads),
        OUTPUT_FOLDER/engine1-interval/<case>/{interval-full-0.onnx, interval-full-1.onnx, interval.norm},
        OUTPUT_FOLDER/engine1-acoustic/<case>/<model>.onnx (Engine 1.0's 13 acoustic models, each case
        breaking one output contract of "ema"; "plain" breaks none).
"""

import os
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto as TP
from onnx import helper as h
from onnx import numpy_helper as nh

OPERATING_POINT = b'{"onset_threshold": 0.5, "frame_threshold": 0.5, "min_frames": 4, "energy_tolerance": 4}\n'


def save(model, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.checker.check_model(model)
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(model.SerializeToString())
    os.replace(temporary, path)


def model(nodes, inputs, outputs, initializers=()):
    graph = h.make_graph(nodes, "fixture", inputs, outputs, list(initializers))
    result = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)], producer_name="nurvo-test-fixture")
    result.ir_version = 7
    return result


def value(name, dims, element=TP.FLOAT):
    return h.make_tensor_value_info(name, element, dims)


def constant(name, array):
    return nh.from_array(np.asarray(array), name)


def filled(input_name, output_name, dims, fill=0.0):
    """Nodes making output_name: a tensor of dims (with -1 taken from the input's batch) filled with fill."""
    return [h.make_node("ReduceMean", [input_name], [output_name + "_mean"], keepdims=0),
            h.make_node("Mul", [output_name + "_mean", output_name + "_zero"], [output_name + "_scalar"]),
            h.make_node("Add", [output_name + "_scalar", output_name + "_fill"], [output_name + "_value"]),
            h.make_node("Expand", [output_name + "_value", output_name + "_shape"], [output_name])], [
        constant(output_name + "_zero", np.array(0.0, np.float32)),
        constant(output_name + "_fill", np.array(fill, np.float32)),
        constant(output_name + "_shape", np.array(dims, np.int64))]


def frontend(input_dims=(1, 43844), output_dims=(1, 172, 264, 8)):
    nodes, initializers = filled("audio", "hcqt", list(output_dims))
    return model(nodes, [value("audio", list(input_dims))], [value("hcqt", list(output_dims))], initializers)


def notes(input_dims=(1, 172, 264, 8), output_names=("note", "onset"), output_dims=(1, 172, 88)):
    nodes, initializers, outputs = [], [], []
    for name in output_names:
        more_nodes, more_initializers = filled("hcqt", name, list(output_dims))
        nodes += more_nodes
        initializers += more_initializers
        outputs.append(value(name, list(output_dims)))
    return model(nodes, [value("hcqt", list(input_dims))], outputs, initializers)


def note_folder(out, case, frontend_model, notes_model):
    folder = os.path.join(out, "notes", case)
    save(frontend_model, os.path.join(folder, "frontend.onnx"))
    save(notes_model, os.path.join(folder, "notes.onnx"))
    with open(os.path.join(folder, "operating.json"), "wb") as file:
        file.write(OPERATING_POINT)


C11_OUTPUTS = ("attack_logit", "held_logit", "end_logit", "offset")


def c11(input_dims=("batch", 27, 690, 264), output_names=C11_OUTPUTS, output_dims=None):
    nodes, initializers, outputs = [], [], []
    batch = input_dims[0] if isinstance(input_dims[0], int) else -1
    for name in output_names:
        dims = list(output_dims) if output_dims else [batch, 690, 88]
        if batch == -1 and not output_dims:
            # The batch follows the input: take it from the input's shape.
            nodes += [h.make_node("Shape", ["features"], [name + "_input_shape"]),
                      h.make_node("Slice", [name + "_input_shape", name + "_start", name + "_end"], [name + "_batch"]),
                      h.make_node("Concat", [name + "_batch", name + "_rest"], [name + "_shape"], axis=0),
                      h.make_node("ReduceMean", ["features"], [name + "_mean"], keepdims=0),
                      h.make_node("Mul", [name + "_mean", name + "_zero"], [name + "_scalar"]),
                      h.make_node("Expand", [name + "_scalar", name + "_shape"], [name])]
            initializers += [constant(name + "_start", np.array([0], np.int64)),
                             constant(name + "_end", np.array([1], np.int64)),
                             constant(name + "_rest", np.array([690, 88], np.int64)),
                             constant(name + "_zero", np.array(0.0, np.float32))]
            outputs.append(value(name, ["batch", 690, 88]))
        else:
            more_nodes, more_initializers = filled("features", name, dims)
            nodes += more_nodes
            initializers += more_initializers
            outputs.append(value(name, dims))
    return model(nodes, [value("features", list(input_dims))], outputs, initializers)


def stems(input_dims=(1, 4, 2048, 348), output_names=("masks",), output_dims=(1, 4, 4, 2048, 348),
          input_type=TP.FLOAT):
    nodes, initializers, outputs = [], [], []
    source = "spec"
    if input_type != TP.FLOAT:
        nodes.append(h.make_node("Cast", ["spec"], ["spec_float"], to=TP.FLOAT))
        source = "spec_float"
    for name in output_names:
        # Outputs other than the used one get a shape no check would pass.
        dims = list(output_dims) if name in ("masks", output_names[0]) and (name == "masks" or "masks" not in output_names) else [1, 2]
        more_nodes, more_initializers = filled(source, name, [d if isinstance(d, int) else 348 for d in dims])
        nodes += more_nodes
        initializers += more_initializers
        outputs.append(value(name, dims))
    return model(nodes, [value("spec", list(input_dims), input_type)], outputs, initializers)


def stems_one_frame_short():
    """Open frames in and out, as the contract allows, but masks of one frame fewer than the input has: a shape
    that only a run shows."""
    nodes = [
        h.make_node("Shape", ["spec"], ["spec_shape"]),
        h.make_node("Slice", ["spec_shape", "last_start", "last_end"], ["frames"]),
        h.make_node("Sub", ["frames", "one_frame"], ["fewer_frames"]),
        h.make_node("Concat", ["mask_leading_dims", "fewer_frames"], ["mask_shape"], axis=0),
        h.make_node("ReduceMean", ["spec"], ["spec_mean"], keepdims=0),
        h.make_node("Mul", ["spec_mean", "zero"], ["mask_value"]),
        h.make_node("Expand", ["mask_value", "mask_shape"], ["masks"]),
    ]
    initializers = [
        constant("last_start", np.array([3], np.int64)),
        constant("last_end", np.array([4], np.int64)),
        constant("one_frame", np.array([1], np.int64)),
        constant("mask_leading_dims", np.array([1, 4, 4, 2048], np.int64)),
        constant("zero", np.array(0.0, np.float32)),
    ]
    return model(nodes, [value("spec", [1, 4, 2048, "frames"])], [value("masks", [1, 4, 4, 2048, "frames"])],
                 initializers)


ENGINE1_OUTPUTS = (("block2", 2.0), ("block6", 6.0), ("fine", 1.5), ("x8", 8.0), ("out", -1.0))


def engine1_model():
    """Input "x" (1 x 4 floats); each output is x times its own factor, so a test can tell them apart."""
    nodes = [h.make_node("Mul", ["x", name + "_factor"], [name]) for name, _ in ENGINE1_OUTPUTS]
    initializers = [constant(name + "_factor", np.array(factor, np.float32)) for name, factor in ENGINE1_OUTPUTS]
    outputs = [value(name, [1, 4]) for name, _ in ENGINE1_OUTPUTS]
    return model(nodes, [value("x", [1, 4])], outputs, initializers)


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


def head_fixture(nodes, output_dims, initializers=()):
    """A head model: "x" [rows, features] (any width) -> "y" made by nodes."""
    return model(nodes, [value("x", ["rows", "features"])], [value("y", output_dims)], initializers)


def engine1_head_fixtures(out):
    folder = os.path.join(out, "engine1-heads")
    # y = x: the caller's features come back, NaN and infinities included.
    save(head_fixture([h.make_node("Identity", ["x"], ["y"])], ["rows", "features"]),
         os.path.join(folder, "identity.onnx"))
    # y = x transposed, [features, rows]: the right count in another shape, values in the tensor's order.
    save(head_fixture([h.make_node("Transpose", ["x"], ["y"], perm=[1, 0])], ["features", "rows"]),
         os.path.join(folder, "transposed.onnx"))
    # y = x flattened with one value more.
    save(head_fixture([h.make_node("Reshape", ["x", "flat"], ["x_flat"]),
                       h.make_node("Pad", ["x_flat", "one_more"], ["y"], mode="constant")], ["values"],
                      [constant("flat", np.array([-1], np.int64)), constant("one_more", np.array([0, 1], np.int64))]),
         os.path.join(folder, "extra.onnx"))
    # y = x as 8-bit integers: the right count, but no floats.
    save(model([h.make_node("Cast", ["x"], ["y"], to=TP.INT8)], [value("x", ["rows", "features"])],
               [value("y", ["rows", "features"], TP.INT8)]), os.path.join(folder, "integer.onnx"))

    # A bank "echo": four identity heads and the normalisation tables of rows of width 2, back to back
    # (centre 0, scale 0, centre 1, ... of 8 bytes each): centre (0, 1) and scale (1, head + 1) for every head,
    # then a scale table of one value only, for the width check.
    folder = os.path.join(out, "engine1-bank")
    for head in range(4):
        save(head_fixture([h.make_node("Identity", ["x"], ["y"])], ["rows", "features"]),
             os.path.join(folder, "echo-%d.onnx" % head))
    tables = b"".join(struct.pack("<2f", 0.0, 1.0) + struct.pack("<2f", 1.0, head + 1.0) for head in range(4))
    tables += struct.pack("<f", 1.0)
    write_bytes(os.path.join(folder, "selectors.bin"), tables)

    # Interval models: "x" [3w, 44] -> "y"; the norm files around the 352 bytes that are read.
    def interval_case(case, nodes, output_dims, initializers=(), norm=None):
        case_folder = os.path.join(out, "engine1-interval", case)
        for name in ("interval-full-0", "interval-full-1"):
            save(model(nodes, [value("x", ["rows", 44])], [value("y", output_dims)], list(initializers)),
                 os.path.join(case_folder, name + ".onnx"))
        write_bytes(os.path.join(case_folder, "interval.norm"), norm if norm is not None else good)

    good = struct.pack("<44f", *([0.0] * 44)) + struct.pack("<44f", *([1.0] * 44))
    first_column = [h.make_node("Slice", ["x", "zero", "one", "one"], ["column"]),
                    h.make_node("Reshape", ["column", "flat"], ["logits"])]
    column_constants = [constant("zero", np.array([0], np.int64)), constant("one", np.array([1], np.int64)),
                        constant("flat", np.array([-1], np.int64))]
    plain = first_column[:1] + [h.make_node("Reshape", ["column", "flat"], ["y"])]
    interval_case("plain", plain, ["rows"], column_constants)
    interval_case("one-more", first_column + [h.make_node("Pad", ["logits", "one_more"], ["y"], mode="constant")],
                  ["values"], column_constants + [constant("one_more", np.array([0, 1], np.int64))])
    interval_case("nan", first_column + [h.make_node("Mul", ["logits", "nan"], ["y"])], ["rows"],
                  column_constants + [constant("nan", np.array(np.nan, np.float32))])
    interval_case("norm-348", plain, ["rows"], column_constants, norm=good[:348])
    interval_case("norm-360", plain, ["rows"], column_constants, norm=good + bytes(8))
    interval_case("zero-scale", plain, ["rows"], column_constants,
                  norm=good[:176 + 4 * 7] + struct.pack("<f", 0.0) + good[176 + 4 * 8:])


# Engine 1.0's acoustic chain with the tensor contracts of the real models and no learning: every map follows
# the per-frame mean of the features, so tiles differ and the overlaps blend, and each model scales it by a
# factor of its own so that the maps can be told apart.
ACOUSTIC_FOUR = ("attack_logit", "held_logit", "end_logit", "offset")
COARSE = [1, 173, 88, 288]
FINE = [1, 690, 88, 96]
ACOUSTIC_FACTORS = {"ema": 1.0, "raw": 1.1, "wide": 1.2, "focus": 1.3, "joint": 1.4, "rl": 1.5,
                    "supervised": 1.6, "risk2048": 1.7, "risk3072": 1.8, "risk4096": 1.9, "transfer": 2.0}


def zeros_like_shape(source, name, dims):
    """Nodes making name: zeros of dims that still depend on the input source."""
    return filled(source, name, dims, 0.0)


def frame_level(source, axes, name):
    """[1, 690, 88] level per frame: the mean of source over axes (keeping a frame axis and a key axis)."""
    return [h.make_node("ReduceMean", [source], [name], axes=list(axes), keepdims=0)]


def map_outputs(prefix, level, factor, attack_shape=(1, 690, 88), attack=None, offset=-0.5):
    """The four map outputs from level [1, 690, 88]: attack and held logits follow the level."""
    nodes = [h.make_node("Mul", [level, prefix + "factor"], [prefix + "scaled"]),
             h.make_node("Add", [prefix + "scaled", prefix + "bias"], ["held_logit"])]
    initializers = [constant(prefix + "factor", np.array(factor, np.float32)),
                    constant(prefix + "bias", np.array(1.0, np.float32))]
    if attack is None and list(attack_shape) == [1, 690, 88]:
        nodes.append(h.make_node("Identity", ["held_logit"], ["attack_logit"]))
    elif attack is None:
        nodes.append(h.make_node("Slice", ["held_logit", prefix + "s0", prefix + "s1", prefix + "sa"], ["attack_logit"]))
        initializers += [constant(prefix + "s0", np.array([0], np.int64)),
                         constant(prefix + "s1", np.array([attack_shape[2]], np.int64)),
                         constant(prefix + "sa", np.array([2], np.int64))]
    else:
        more_nodes, more_initializers = filled("held_logit", "attack_logit", list(attack_shape), attack)
        nodes += more_nodes
        initializers += more_initializers
    for name, fill in (("end_logit", -10.0), ("offset", offset)):
        more_nodes, more_initializers = filled("held_logit", name, [1, 690, 88], fill)
        nodes += more_nodes
        initializers += more_initializers
    outputs = [value("attack_logit", list(attack_shape))] + [value(name, [1, 690, 88]) for name in ACOUSTIC_FOUR[1:]]
    return nodes, initializers, outputs


def acoustic_start():
    nodes = [h.make_node("ReduceMean", ["spec"], ["level"], axes=[1, 3], keepdims=1),  # [1, 1, 690, 1]
             h.make_node("Transpose", ["level"], ["level_by_frame"], perm=[0, 2, 1, 3]),
             h.make_node("Expand", ["level_by_frame", "fine_shape"], ["fine"])]
    initializers = [constant("fine_shape", np.array(FINE, np.int64))]
    for name in ("x4", "block2"):
        more_nodes, more_initializers = zeros_like_shape("spec", name, COARSE)
        nodes += more_nodes
        initializers += more_initializers
    return model(nodes, [value("spec", [1, 27, 690, 264])],
                 [value("x4", COARSE), value("fine", FINE), value("block2", COARSE)], initializers)


def acoustic_middle():
    nodes, initializers = filled("gain", "gain_zero", COARSE, 0.0)
    nodes += [h.make_node("Add", ["x4", "gain_zero"], ["x8"]), h.make_node("Identity", ["gain_zero"], ["block6"])]
    return model(nodes, [value("x4", COARSE), value("gain", [1080])], [value("x8", COARSE), value("block6", COARSE)],
                 initializers)


def acoustic_ema(attack_shape=(1, 690, 88), attack=None, offset=-0.5):
    nodes = frame_level("fine", [3], "level")
    more_nodes, initializers, outputs = map_outputs("m_", "level", ACOUSTIC_FACTORS["ema"], attack_shape, attack, offset)
    nodes += more_nodes
    guide_nodes, guide_initializers = filled("gain", "guide", [128], 0.25)
    nodes += guide_nodes + [h.make_node("Identity", ["fine"], ["hidden"]), h.make_node("Identity", ["x8"], ["block10"])]
    initializers += guide_initializers
    outputs += [value("hidden", FINE), value("block10", COARSE), value("guide", [128])]
    return model(nodes, [value("x8", COARSE), value("fine", FINE), value("gain", [1080])], outputs, initializers)


def acoustic_head(name):
    nodes = frame_level("fine", [3], "level") + [h.make_node("ReduceMean", ["x8"], ["x8_mean"], keepdims=0),
                                                 h.make_node("Mul", ["x8_mean", "x8_zero"], ["x8_nothing"]),
                                                 h.make_node("Add", ["level", "x8_nothing"], ["head_level"])]
    more_nodes, initializers, outputs = map_outputs("m_", "head_level", ACOUSTIC_FACTORS[name])
    initializers.append(constant("x8_zero", np.array(0.0, np.float32)))
    return model(nodes + more_nodes, [value("x8", COARSE), value("fine", FINE)], outputs, initializers)


def acoustic_secondary(name):
    nodes = [h.make_node("ReduceMean", ["spec"], ["level_one"], axes=[1, 3], keepdims=0),  # [1, 690]
             h.make_node("Unsqueeze", ["level_one", "key_axis"], ["level_column"]),
             h.make_node("Expand", ["level_column", "map_shape"], ["level"])]
    more_nodes, initializers, outputs = map_outputs("m_", "level", ACOUSTIC_FACTORS[name])
    initializers += [constant("key_axis", np.array([2], np.int64)), constant("map_shape", np.array([1, 690, 88], np.int64))]
    return model(nodes + more_nodes, [value("spec", [1, 27, 690, 264])], outputs, initializers)


def acoustic_set(out, case, ema):
    folder = os.path.join(out, "engine1-acoustic", case)
    save(acoustic_start(), os.path.join(folder, "start.onnx"))
    save(acoustic_middle(), os.path.join(folder, "middle.onnx"))
    save(ema, os.path.join(folder, "ema.onnx"))
    for name in ("focus", "joint", "rl", "supervised", "risk2048", "risk3072", "risk4096", "transfer"):
        save(acoustic_head(name), os.path.join(folder, name + ".onnx"))
    for name in ("raw", "wide"):
        save(acoustic_secondary(name), os.path.join(folder, name + ".onnx"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_test_models.py OUTPUT_FOLDER")
    out = sys.argv[1]

    note_folder(out, "good-extra-output", frontend(), notes(output_names=("onset", "note", "contour")))
    note_folder(out, "dynamic-frontend", frontend(input_dims=("batch", 43844)), notes())
    note_folder(out, "frontend-two-outputs", model(
        filled("audio", "a", [1, 172, 264, 8])[0] + filled("audio", "b", [1, 172, 264, 8])[0],
        [value("audio", [1, 43844])], [value("a", [1, 172, 264, 8]), value("b", [1, 172, 264, 8])],
        filled("audio", "a", [1, 172, 264, 8])[1] + filled("audio", "b", [1, 172, 264, 8])[1]), notes())
    note_folder(out, "notes-wrong-input", frontend(), notes(input_dims=(1, 172, 264, 9)))
    note_folder(out, "notes-capital-note", frontend(), notes(output_names=("Note", "onset")))
    note_folder(out, "frontend-wrong-output-shape", frontend(output_dims=(1, 171, 264, 8)),
                notes(input_dims=(1, 172, 264, 8)))
    note_folder(out, "notes-wrong-output-shape", frontend(), notes(output_dims=(1, 172, 87)))

    save(c11(), os.path.join(out, "c11", "good", "c11.onnx"))
    save(c11(output_names=("offset", "end_logit", "held_logit", "attack_logit")),
         os.path.join(out, "c11", "reordered", "c11.onnx"))
    save(c11(input_dims=(8, 27, 690, 264)), os.path.join(out, "c11", "fixed-batch-8", "c11.onnx"))
    save(c11(input_dims=("batch", 27, 690)), os.path.join(out, "c11", "rank-3", "c11.onnx"))
    save(c11(input_dims=("batch", 27, "frames", 264)), os.path.join(out, "c11", "dynamic-frames", "c11.onnx"))
    save(c11(output_names=C11_OUTPUTS[:3]), os.path.join(out, "c11", "three-outputs", "c11.onnx"))
    save(c11(output_names=("attack_logit", "held_logit", "end_logit", "onset")),
         os.path.join(out, "c11", "unknown-output", "c11.onnx"))
    save(c11(output_dims=(1, 689, 88)), os.path.join(out, "c11", "wrong-output-shape", "c11.onnx"))

    for name in ("raw", "wide", "start", "middle", "ema", "head"):
        save(engine1_model(), os.path.join(out, "engine1", name + ".onnx"))
    engine1_head_fixtures(out)

    acoustic_set(out, "plain", acoustic_ema())
    acoustic_set(out, "short-keys", acoustic_ema(attack_shape=(1, 690, 87)))
    acoustic_set(out, "nonfinite", acoustic_ema(attack=float("nan")))
    # Confident onsets everywhere, each placed two frames after its own frame.
    acoustic_set(out, "far-offset", acoustic_ema(attack=3.0, offset=2.0))

    save(stems(input_dims=(1, 4, 2048, "frames"), output_dims=(1, 4, 4, 2048, "frames")),
         os.path.join(out, "stems", "dynamic-frames.onnx"))
    save(stems_one_frame_short(), os.path.join(out, "stems", "one-frame-short.onnx"))
    save(stems(input_dims=(1, 4, 2049, 348)), os.path.join(out, "stems", "wrong-bins.onnx"))
    save(stems(input_dims=(1, 4, 2048)), os.path.join(out, "stems", "rank-3.onnx"))
    save(stems(input_type=TP.DOUBLE), os.path.join(out, "stems", "double-input.onnx"))
    save(stems(output_names=("other", "masks")), os.path.join(out, "stems", "second-output-masks.onnx"))
    save(stems(output_names=("spectrum_masks",)), os.path.join(out, "stems", "other-output-name.onnx"))
    save(stems(output_dims=(1, 4, 4, 2048, 347)), os.path.join(out, "stems", "wrong-output-shape.onnx"))


if __name__ == "__main__":
    main()
