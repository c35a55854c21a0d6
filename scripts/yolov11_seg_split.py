#!/usr/bin/env python3
"""Cuts a standard YOLOv11 segmentation export into the split-head form of kavra_yolov11_seg.

usage: yolov11_seg_split.py EXPORT.onnx OUT.onnx

A standard export (Ultralytics, format=onnx, static input, no NMS) has two outputs: output0
[1, 4 + K + 32, N] (decoded boxes, class scores after the logistic function, mask coefficients
of all N grid cells) and output1, the prototype masks [1, 32, P, P]. Before the decoding, each of
the three levels (grids G = 80, 40, 20 for a 640 input) has its 64 box-distance bins and K class
logits joined by a Concat into [1, 64 + K, G, G], and its 32 mask coefficients [1, 32, G, G]
flattened by a Reshape. OUT.onnx keeps the graph up to those six tensors and output1
(onnx.utils.Extractor) and joins each level's pair in one Concat: its outputs are
headG [1, 64 + K + 32, G, G] for each G, largest grid first, and protos [1, 32, P, P]. Pack it with
meta/yolov11_seg.json (640 input, K = 80).
"""
import sys

import onnx
from onnx import TensorProto, helper, shape_inference, utils


def _shapes(model):
    inferred = shape_inference.infer_shapes(model)
    graph = inferred.graph
    found = {}
    for vi in list(graph.value_info) + list(graph.output) + list(graph.input):
        found[vi.name] = [d.dim_value if d.HasField("dim_value") else None for d in vi.type.tensor_type.shape.dim]
    return found


def _square(shape, channels=None):
    return (shape is not None and len(shape) == 4 and shape[0] == 1 and shape[2] and shape[2] == shape[3]
            and (channels is None or shape[1] == channels))


def split(model):
    shape = _shapes(model)
    if len(model.graph.output) != 2:
        raise ValueError("expected the two outputs of a segmentation export (output0, output1)")
    out0, out1 = (o.name for o in model.graph.output)
    s0, s1 = shape.get(out0), shape.get(out1)
    if s0 is None or len(s0) != 3 or not s0[1] or s0[1] <= 36 or not _square(s1, 32):
        raise ValueError(f"outputs {s0} and {s1} are not [1, 4 + K + 32, N] and [1, 32, P, P]")
    classes = s0[1] - 36
    consumers = {}
    for n in model.graph.node:
        for t in n.input:
            consumers.setdefault(t, []).append(n)

    levels = {}
    for n in model.graph.node:
        if n.op_type == "Concat" and len(n.input) == 2:
            a, b = shape.get(n.input[0]), shape.get(n.input[1])
            if _square(a, 64) and _square(b, classes) and a[2] == b[2]:
                levels.setdefault(a[2], {})["box_cls"] = n.output[0]
        if n.op_type == "Reshape":
            a, r = shape.get(n.input[0]), shape.get(n.output[0])
            # The coefficients' Reshape to [1, 32, G * G] feeds the Concat of all levels.
            joined = any(c.op_type == "Concat" and shape.get(c.output[0]) == [1, 32, s0[2]]
                         for c in consumers.get(n.output[0], []))
            if _square(a, 32) and r == [1, 32, a[2] * a[2]] and joined:
                levels.setdefault(a[2], {})["coef"] = n.input[0]
    grids = sorted((g for g, t in levels.items() if len(t) == 2), reverse=True)
    if len(grids) != 3 or sum(g * g for g in grids) != s0[2]:
        raise ValueError(f"did not find three levels of box and class Concats and coefficient Reshapes: {levels}")

    cut = [levels[g][k] for g in grids for k in ("box_cls", "coef")] + [out1]
    sub = utils.Extractor(model).extract_model([model.graph.input[0].name], cut)
    outputs = []
    for g in grids:
        name = f"head{g}"
        sub.graph.node.append(helper.make_node("Concat", [levels[g]["box_cls"], levels[g]["coef"]], [name], axis=1))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 64 + classes + 32, g, g]))
    sub.graph.node.append(helper.make_node("Identity", [out1], ["protos"]))
    outputs.append(helper.make_tensor_value_info("protos", TensorProto.FLOAT, s1))
    del sub.graph.output[:]
    sub.graph.output.extend(outputs)
    onnx.checker.check_model(sub)
    return sub


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: yolov11_seg_split.py EXPORT.onnx OUT.onnx")
    try:
        onnx.save(split(onnx.load(sys.argv[1])), sys.argv[2])
    except (ValueError, OSError, onnx.checker.ValidationError) as e:
        sys.exit(f"yolov11_seg_split.py: {sys.argv[1]}: {e}")


if __name__ == "__main__":
    main()
