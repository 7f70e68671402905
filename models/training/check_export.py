#!/usr/bin/python3
"""Checks the export: runs the network's generated ONNX nodes (../tone_net.py) with a small interpreter of
their operators on the features of a noisy tile and compares them with train.py's NoteNet on the same weights.

    check_export.py WEIGHTS.npz     # prints the largest differences of the two logits
"""
import os, sys
import numpy as np, torch, torch.nn.functional as F
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..')); sys.path.insert(0, HERE)
import onnx
from onnx import numpy_helper as nh
import tone_net, train, features as fx
weights = sys.argv[1]
tone_net.WEIGHTS = weights
nodes, inits = tone_net.tone_net_nodes("spec")
env = {i.name: nh.to_array(i) for i in inits}
rng = np.random.default_rng(0)
tile = (rng.normal(0, 0.05, fx.TILE) * 32768 * np.sin(np.arange(fx.TILE) / 3000)).astype(np.int16)
feat = np.full((27, 690, 264), fx.SILENT, np.float32)
sub = fx.harmonic_features(tile)
for i, c in enumerate(fx.CHANNELS): feat[c] = sub[i]
env["spec"] = feat[None]
def attr(n, name, default=None):
    for a in n.attribute:
        if a.name == name: return onnx.helper.get_attribute_value(a)
    return default
for n in nodes:
    i = [env[x] for x in n.input]
    op = n.op_type
    if op == "Gather": r = np.take(i[0], i[1], axis=attr(n, "axis", 0))
    elif op in ("Mul", "Sub", "Add", "Div", "Max", "Min"):
        r = {"Mul": np.multiply, "Sub": np.subtract, "Add": np.add, "Div": np.divide, "Max": np.maximum,
             "Min": np.minimum}[op](i[0], i[1])
    elif op == "Exp": r = np.exp(i[0])
    elif op == "Neg": r = -i[0]
    elif op == "MaxPool":
        k, pads = attr(n, "kernel_shape"), attr(n, "pads")
        padded = np.pad(i[0], ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])), constant_values=-np.inf)
        r = np.max(np.stack([padded[:, :, a:a + i[0].shape[2], b:b + i[0].shape[3]]
                             for a in range(k[0]) for b in range(k[1])]), axis=0)
    elif op == "Log": r = np.log(i[0])
    elif op == "Relu": r = np.maximum(i[0], 0)
    elif op == "ReduceMax": r = np.max(i[0], axis=tuple(attr(n, "axes")), keepdims=bool(attr(n, "keepdims", 1)))
    elif op == "Reshape":
        shape = [i[0].shape[k] if v == 0 else v for k, v in enumerate(i[1])]; r = i[0].reshape(shape)
    elif op == "Transpose": r = np.transpose(i[0], attr(n, "perm"))
    elif op == "Slice":
        sl = [slice(None)] * i[0].ndim; sl[int(i[3][0])] = slice(int(i[1][0]), int(i[2][0])); r = i[0][tuple(sl)]
    elif op == "Conv":
        pads = attr(n, "pads", [0, 0, 0, 0]); dil = attr(n, "dilations", [1, 1]); strides = attr(n, "strides", [1, 1])
        r = F.conv2d(torch.from_numpy(np.ascontiguousarray(i[0], np.float32)), torch.from_numpy(i[1].copy()),
                     torch.from_numpy(i[2].copy()) if len(i) > 2 else None,
                     padding=(pads[0], pads[1]), dilation=tuple(dil), stride=tuple(strides)).numpy()
    elif op == "Concat": r = np.concatenate(i, axis=attr(n, "axis"))
    elif op == "Squeeze": r = np.squeeze(i[0], axis=tuple(int(a) for a in i[1]))
    else: raise SystemExit("op " + op)
    env[n.output[0]] = r.astype(np.float32) if r.dtype == np.float64 else r
net = train.NoteNet()
state = {k: torch.from_numpy(v) for k, v in np.load(weights).items()}
state.setdefault("onset_gate", torch.tensor([0.0, 0.0]))  # weights from before the gate have none
net.load_state_dict(state); net.eval()
x = torch.from_numpy(fx.normalise(sub))[None]
with torch.no_grad(): o, f = net(x)
print("onset max diff", np.abs(o.numpy() - env["net_onset"]).max(), "frame max diff", np.abs(f.numpy() - env["net_frame"]).max(), "scale", np.abs(f.numpy()).max())
