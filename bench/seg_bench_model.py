#!/usr/bin/env python3
"""Writes OUT.kavra: a stand-in with the cost of a YOLOv11n-seg model at 640 x 640 for the
segmentation benchmark (random weights; what it finds is of no interest).

Plain 3x3 convolutions with ReLU, 5.4 G multiply-adds in all (YOLOv11n-seg: 10.4 GFLOPs), strides
2 down to 20 x 20, and the outputs of the split-head form: [1, 176, G, G] for G = 80, 40, 20 and
prototypes [1, 32, 160, 160].
"""
import json
import pathlib
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "scripts"))
from kavra_pack import kavra_entry  # noqa: E402

rng = np.random.default_rng(11)
nodes = []
inits = []


def conv(x, cin, cout, stride=1, k=3, relu=True):
    name = f"c{len(inits)}"
    w = rng.normal(0, np.sqrt(2.0 / (cin * k * k)), (cout, cin, k, k)).astype(np.float32)
    b = np.zeros(cout, np.float32)
    inits.extend([numpy_helper.from_array(w, name + "_w"), numpy_helper.from_array(b, name + "_b")])
    pad = k // 2
    nodes.append(helper.make_node("Conv", [x, name + "_w", name + "_b"], [name], strides=[stride, stride],
                                  pads=[pad] * 4))
    if not relu:
        return name
    nodes.append(helper.make_node("Relu", [name], [name + "_r"]))
    return name + "_r"


x = conv("images", 3, 16, 2)            # 320
x = conv(x, 16, 32, 2)                  # 160
p160 = x
for _ in range(5):
    p160 = conv(p160, 32, 32)
protos = conv(p160, 32, 32, k=1, relu=False)
x = conv(x, 32, 64, 2)                  # 80
levels = []
for cin, extra in ((64, 5), (128, 5), (256, 5)):
    for _ in range(extra):
        x = conv(x, cin, cin)
    levels.append((x, cin))
    if cin < 256:
        x = conv(x, cin, cin * 2, 2)
heads = [conv(f, c, 176, k=1, relu=False) for f, c in levels]

outputs = [("head80", heads[0], 80), ("head40", heads[1], 40), ("head20", heads[2], 20)]
for name, src, _ in outputs:
    nodes.append(helper.make_node("Identity", [src], [name]))
nodes.append(helper.make_node("Identity", [protos], ["protos"]))
graph = helper.make_graph(
    nodes, "seg_bench", [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, 640, 640])],
    [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, 176, g, g]) for n, _, g in outputs]
    + [helper.make_tensor_value_info("protos", TensorProto.FLOAT, [1, 32, 160, 160])], inits)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="kavra-bench")
model.ir_version = 8
onnx.checker.check_model(model)

meta = {"inputs": [{"name": "images", "shape": [1, 3, 640, 640], "layout": "nchw", "data_type": "uint8",
                    "format": "rgb", "mean": [0.0], "std": [255.0]}],
        "outputs": [{"name": n, "shape": [1, 176, g, g], "layout": "none", "data_type": "float32", "format": ""}
                    for n, _, g in outputs]
        + [{"name": "protos", "shape": [1, 32, 160, 160], "layout": "none", "data_type": "float32", "format": ""}]}
text = (json.dumps(meta, indent=2) + "\n").encode()
pathlib.Path(sys.argv[1]).write_bytes(model.SerializeToString() + kavra_entry(text))
