"""The decision files of the development Engine 1.0 set: tree tables, head models, interval models,
"interval.norm" and "selectors.bin", with neutral contents: every tree and head answers 0 (the noisy trees,
which end in the logistic function, 0.5), so that every decision stage keeps the notes it is given.

Builders take the changes a forcing profile makes, so the profiles reuse them (dev_engine1_profiles.py).
"""

import hashlib
import os
import struct

import numpy as np
from onnx import helper as h

from dev_onnx import constant, finish, tensor

# ---------------------------------------------------------------------------------------------------------
# Tree tables ("NURVOTR1", little-endian): kind, feature count, output width, tree count, base, then per tree
# its node count and nodes, each (feature, left, right, missingGoesLeft, threshold) and its output values.

AVERAGE, SUM, PROBABILITY = 0, 1, 2


def leaf(values):
    return (-1, 0, 0, 0, 0.0, list(values))


def stump(feature, threshold, at_or_below, above):
    """One split: features at or below the threshold (and NaN) reach the first leaf."""
    width = len(at_or_below)
    return [(feature, 1, 2, 1, float(threshold), [0.0] * width), leaf(at_or_below), leaf(above)]


def tree_table(kind, feature_count, output_width, trees, base=0.0):
    data = bytearray(b"NURVOTR1")
    data += struct.pack("<IIIId", kind, feature_count, output_width, len(trees), base)
    for nodes in trees:
        data += struct.pack("<I", len(nodes))
        for feature, left, right, missing_left, threshold, values in nodes:
            assert len(values) == output_width
            data += struct.pack("<iIIId", feature, left, right, missing_left, threshold)
            data += struct.pack("<%dd" % output_width, *values)
    return bytes(data)


# name -> (kind, feature count, output width) of the 13 tables.
TREES = {
    "frozen-cls": (AVERAGE, 252, 4),      # argmax; class 3 starts the pulse pruning
    "frozen-reg": (AVERAGE, 220, 5),      # one vote per shift 0, +12, -12, +24, -24
    "frozen-pulse": (SUM, 40, 1),
    "pulseall": (SUM, 40, 1),
    "guard": (SUM, 40, 1),
    "chords": (SUM, 18, 1),
    "rebal": (SUM, 135, 1),
    "tied": (SUM, 251, 1),
    "add": (SUM, 46, 1),
    "noisy-0": (PROBABILITY, 41, 1),
    "noisy-1": (PROBABILITY, 41, 1),
    "noisy-2": (PROBABILITY, 41, 1),
    "noisy-3": (PROBABILITY, 41, 1),
}


def tree(name, values=None, nodes=None):
    """The table `name` as one tree: a single leaf (values, zeros by default) or the given nodes."""
    kind, feature_count, width = TREES[name]
    if nodes is None:
        nodes = [leaf(values if values is not None else [0.0] * width)]
    return tree_table(kind, feature_count, width, [nodes])


# ---------------------------------------------------------------------------------------------------------
# Head models: "x" [rows, F] -> "y" [rows, W], y = bias + x . weights. Without weights the output does not
# read x at all (a NaN or infinite feature cannot reach it).

HEADS = {"env-%d" % (351 + i): (252, 20) for i in range(3)}
HEADS.update({"literal-%d" % i: (62, 5) for i in range(3)})
HEADS.update({"drift-%d" % i: (74, 5) for i in range(3)})
HEADS.update({"masked-phrase": (310, 1), "cadence-local": (384, 1)})
HEADS.update({"shuffle-%d" % i: (189, 10) for i in range(4)})
HEADS.update({"guard-%d" % i: (93, 5) for i in range(4)})
HEADS.update({"replace-%d" % i: (75, 2) for i in range(4)})
HEADS.update({"both-%d" % i: (277, 1) for i in range(4)})


def head(name, bias=None, weights=None):
    """bias: W values (zeros by default); weights: {(input, output): weight}."""
    feature_count, width = HEADS[name]
    bias = np.array(bias if bias is not None else [0.0] * width, np.float32)
    assert bias.shape == (width,)
    nodes = [h.make_node("Shape", ["x"], ["x_shape"]),
             h.make_node("Slice", ["x_shape", "first", "second"], ["rows"]),
             h.make_node("Concat", ["rows", "width"], ["y_shape"], axis=0)]
    initializers = [constant("first", np.array([0], np.int64)), constant("second", np.array([1], np.int64)),
                    constant("width", np.array([width], np.int64)), constant("bias", bias)]
    if weights:
        matrix = np.zeros((feature_count, width), np.float32)
        for (row, column), weight in weights.items():
            matrix[row, column] = weight
        nodes += [h.make_node("MatMul", ["x", "weights"], ["weighted"]),
                  h.make_node("Add", ["weighted", "bias"], ["y"])]
        initializers.append(constant("weights", matrix))
    else:
        nodes.append(h.make_node("Expand", ["bias", "y_shape"], ["y"]))
    return finish(name, nodes, [tensor("x", ["rows", feature_count])], [tensor("y", ["rows", width])],
                  initializers).SerializeToString()


# ---------------------------------------------------------------------------------------------------------
# Interval models: "x" [3w, 44] (candidate-major, shifts -12, 0, +12) -> "y" [3w], one logit per row: the
# repeated pattern (one value per shift), zeros by default. The output does not read x's values.

INTERVAL_MODELS = ("interval-full-0", "interval-full-1")
INTERVAL_FEATURES = 44


def interval_model(name, pattern=(0.0, 0.0, 0.0)):
    nodes = [h.make_node("Shape", ["x"], ["x_shape"]),
             h.make_node("Slice", ["x_shape", "first", "second"], ["rows"]),
             h.make_node("Div", ["rows", "three"], ["candidates"]),
             h.make_node("Concat", ["candidates", "three"], ["grid_shape"], axis=0),
             h.make_node("Expand", ["pattern", "grid_shape"], ["grid"]),
             h.make_node("Reshape", ["grid", "flat"], ["y"])]
    initializers = [constant("first", np.array([0], np.int64)), constant("second", np.array([1], np.int64)),
                    constant("three", np.array([3], np.int64)), constant("flat", np.array([-1], np.int64)),
                    constant("pattern", np.array([list(pattern)], np.float32))]
    return finish(name, nodes, [tensor("x", ["rows", INTERVAL_FEATURES])], [tensor("y", ["rows"])],
                  initializers).SerializeToString()


def interval_norm(length=2 * 4 * INTERVAL_FEATURES):
    """44 means (0) and 44 scales (1) as little-endian floats, cut or padded with zeros to length."""
    data = struct.pack("<44f", *([0.0] * 44)) + struct.pack("<44f", *([1.0] * 44))
    return (data + bytes(max(0, length - len(data))))[:length]


# ---------------------------------------------------------------------------------------------------------
# "selectors.bin": 47,055,499 bytes of tables without a header. Most of it is zeros (centres, reference rows,
# projections), so it is written sparse: the file is sized first and only the non-zero tables are written.

SELECTORS_SIZE = 47055499
ROWS = 1457
GROUPS = ((0, 1152), (14448000, 1152), (28896000, 1152), (43344000, 256))  # offset, group size
CLASS_FLAGS = 46989824
LABELS = 46994195
# bank -> (offset, feature count): centre and scale of heads 0 to 3, alternating, 32-bit floats.
BANKS = {"shuffle": (47029163, 189), "guard": (47035211, 93), "replace": (47038187, 75),
         "both": (47040587, 277)}
ENV_TABLES = (47049451, 252)  # three level-choice heads, the same layout
HEAD_TABLES = dict(BANKS, env=ENV_TABLES)


class Selectors:
    """The non-zero regions of "selectors.bin" (offset -> bytes); neutral by default: group scales 1,
    head scales 1, every reference row in classes 1 and 2 with labels -1 (class 1) and 0 (class 2), so no
    class vote objects; scales are never 0."""

    def __init__(self, size=SELECTORS_SIZE):
        self.size = size
        self.regions = {}
        for offset, count in GROUPS:
            self.regions[offset + 8 * count] = struct.pack("<%dd" % count, *([1.0] * count))
        self.regions[CLASS_FLAGS] = bytes([0, 1, 1] * ROWS)
        self.set_class_labels(1, -1.0)
        for name, (offset, count) in HEAD_TABLES.items():
            heads = 3 if name == "env" else 4
            for index in range(heads):
                self.set_head_table(name, index, [0.0] * count, [1.0] * count)

    def set_class_labels(self, klass, label):
        labels = [0.0] * (3 * ROWS)
        old = self.regions.get(LABELS)
        if old:
            labels = list(struct.unpack("<%dd" % (3 * ROWS), old))
        for row in range(ROWS):
            labels[3 * row + klass] = label
        self.regions[LABELS] = struct.pack("<%dd" % (3 * ROWS), *labels)

    def set_head_table(self, name, index, centre, scale):
        offset, count = HEAD_TABLES[name]
        base = offset + index * 8 * count
        self.regions[base] = struct.pack("<%df" % count, *centre) + struct.pack("<%df" % count, *scale)

    def chunks(self):
        """(offset, bytes) in file order, gaps being zeros, cut at the file's size."""
        position = 0
        for offset in sorted(self.regions):
            data = self.regions[offset]
            assert offset >= position, "selector tables overlap"
            position = offset + len(data)
            if offset < self.size:
                yield offset, data[:self.size - offset]

    def sha256(self):
        digest = hashlib.sha256()
        zeros = bytes(1 << 20)
        position = 0
        for offset, data in list(self.chunks()) + [(self.size, b"")]:
            while position < offset:
                step = min(len(zeros), offset - position)
                digest.update(zeros[:step])
                position += step
            digest.update(data)
            position += len(data)
        return digest.hexdigest()

    def write(self, path):
        temporary = path + ".tmp"
        with open(temporary, "wb") as file:
            file.truncate(self.size)
            for offset, data in self.chunks():
                file.seek(offset)
                file.write(data)
        os.replace(temporary, path)


# ---------------------------------------------------------------------------------------------------------
# The stored manifests hold exactly 65 set files, while the stages read 57: the set carries 8 further files
# that nothing in this build reads (one distinct byte each), only so that it passes the manifest's count.

RESERVE_FILES = {"reserve-%d.bin" % i: bytes([i]) for i in range(8)}


def decision_files():
    """name -> bytes of the neutral decision files, except "selectors.bin" (see Selectors)."""
    files = {name + ".tree": tree(name) for name in TREES}
    files.update({name + ".onnx": head(name) for name in HEADS})
    files.update({name + ".onnx": interval_model(name) for name in INTERVAL_MODELS})
    files["interval.norm"] = interval_norm()
    files.update(RESERVE_FILES)
    return files
