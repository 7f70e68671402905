#!/usr/bin/python3
"""Generates tiny models that break one input or output contract each, for the model-session tests.

    generate_test_models.py OUTPUT_FOLDER

Layout: OUTPUT_FOLDER/notes/<case>/{frontend.onnx, notes.onnx, operating.json},
        OUTPUT_FOLDER/c11/<case>/c11.onnx, OUTPUT_FOLDER/stems/<case>.onnx,
        OUTPUT_FOLDER/engine1/<model>.onnx (Engine 1.0's session and run tests),
        OUTPUT_FOLDER/engine1-heads/<case>.onnx (head models, "x" [rows, features] -> "y"),
        OUTPUT_FOLDER/engine1-bank/{echo-0..3.onnx, selectors.bin} (a bank of four echo heads),
        OUTPUT_FOLDER/engine1-interval/<case>/{interval-full-0.onnx, interval-full-1.onnx, interval.norm}.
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

    save(stems(input_dims=(1, 4, 2048, "frames"), output_dims=(1, 4, 4, 2048, "frames")),
         os.path.join(out, "stems", "dynamic-frames.onnx"))
    save(stems(input_dims=(1, 4, 2049, 348)), os.path.join(out, "stems", "wrong-bins.onnx"))
    save(stems(input_dims=(1, 4, 2048)), os.path.join(out, "stems", "rank-3.onnx"))
    save(stems(input_type=TP.DOUBLE), os.path.join(out, "stems", "double-input.onnx"))
    save(stems(output_names=("other", "masks")), os.path.join(out, "stems", "second-output-masks.onnx"))
    save(stems(output_names=("spectrum_masks",)), os.path.join(out, "stems", "other-output-name.onnx"))
    save(stems(output_dims=(1, 4, 4, 2048, 347)), os.path.join(out, "stems", "wrong-output-shape.onnx"))


if __name__ == "__main__":
    main()
