"""Rigged anchor-based detection models for the kavra_yolov8_det tests: a YOLOv5 pyramid, a
RetinaNet and a TFLite boxes-and-scores pair, and the TFLite detection operator's four outputs.

Every model takes a 64 x 64 RGB picture and gives constant outputs (the input is read but adds 0).
Each decodes to the same two objects in canvas pixels: a person at (8, 8) of size 16 x 16 and a
toothbrush at (38, 32) of size 12 x 8, with further entries below the 0.4 threshold.
"""

import numpy as np
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
SIZE = 64


def _picture_input():
    return {"name": "images", "shape": [1, 3, SIZE, SIZE], "layout": "nchw",
            "data_type": "uint8", "format": "rgb", "mean": [0.0], "std": [1.0]}


def _constant_outputs(name, outputs):
    """`outputs`: (name, float32 array, format) per output; each is the array plus 0 * mean(input)."""
    nodes = [helper.make_node("ReduceMean", ["images"], ["mean"], keepdims=0),
             helper.make_node("Mul", ["mean", "zero"], ["nothing"])]
    inits = [numpy_helper.from_array(np.zeros((), np.float32), "zero")]
    values, metas = [], []
    for out_name, array, fmt in outputs:
        array = np.asarray(array, dtype=np.float32)
        nodes.append(helper.make_node("Add", [out_name + "_head", "nothing"], [out_name]))
        inits.append(numpy_helper.from_array(array, out_name + "_head"))
        values.append(helper.make_tensor_value_info(out_name, TensorProto.FLOAT, list(array.shape)))
        metas.append({"name": out_name, "shape": list(array.shape), "layout": "none",
                      "data_type": "float32", "format": fmt})
    graph = helper.make_graph(
        nodes, name, [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, SIZE, SIZE])],
        values, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    return name, model, {"inputs": [_picture_input()], "outputs": metas}


# Levels 3, 4 and 5 (strides 8, 16, 32; grids 8, 4, 2) of three anchors each.
PYRAMID_ANCHORS = [[], [], [], [12, 8, 10, 13, 16, 30], [30, 61, 62, 45, 59, 119], [16, 16, 156, 198, 373, 326]]


def _anchor_text(lists):
    return "[" + ",".join("[" + ",".join(str(v) for v in l) + "]" for l in lists) + "]"


def _yolov5_pyramid(name, anchor_lists):
    """NAHWD [1, 3, H, W, 85] per level; raw values, objectness -10 where nothing is."""
    levels = []
    for grid in (8, 4, 2):
        head = np.zeros((1, 3, grid, grid, 85), np.float32)
        head[..., 4] = -10.0
        levels.append(head)
    # Raw box values 0 give a centre (0.5 + cell) * stride and the anchor's own size.
    person = levels[2][0, 0, 0, 0]  # level 5, cell (0, 0), anchor 16 x 16: centre (16, 16)
    person[4], person[5 + 0] = 5.0, 5.0
    brush = levels[0][0, 0, 4, 5]  # level 3, cell (5, 4), anchor 12 x 8: centre (44, 36)
    brush[4], brush[5 + 79] = 3.0, 3.0
    weak = levels[1][0, 1, 2, 2]  # sigmoid(-1) * sigmoid(5): about 0.27
    weak[4], weak[5 + 16] = -1.0, 5.0
    fmt = "yolov5 anchors=" + _anchor_text(anchor_lists)
    return _constant_outputs(name, [("p%d" % (3 + i), head, fmt) for i, head in enumerate(levels)])


def _retinanet():
    """Corner anchors in input pixels; box values move each corner by 0.2 of the anchor extent."""
    anchors = [[8, 8, 24, 24], [36, 32, 52, 40], [0, 0, 32, 32], [40, 40, 60, 60]]
    boxes = np.zeros((1, 4, 4), np.float32)
    boxes[0, 1] = [0.5, 0.0, -0.5, 0.0]  # x from 36..52 to 37.6..50.4
    scores = np.zeros((1, 4, 80), np.float32)
    scores[0, 0, 0] = 0.9
    scores[0, 1, 79] = 0.8
    scores[0, 2, 5] = 0.3
    fmt = "retinanet_boxes w_scale=64 h_scale=64 anchors=" + _anchor_text(anchors)
    return _constant_outputs("anchor_rig_retinanet", [("boxes", boxes, fmt), ("scores", scores, "")])


def _tflite_boxes(name, keys=""):
    """Centre-size anchors (cy, cx, h, w) as fractions of the input; box values 0 keep them."""
    anchors = [[0.25, 0.25, 0.25, 0.25], [0.5625, 0.6875, 0.125, 0.1875], [0.5, 0.5, 0.5, 0.5]]
    boxes = np.zeros((1, 3, 4), np.float32)
    scores = np.zeros((1, 3, 80), np.float32)
    scores[0, 0, 0] = 0.9
    scores[0, 1, 79] = 0.8
    scores[0, 2, 3] = 0.35
    fmt = "tflite_detection_boxes anchors=" + _anchor_text(anchors) + keys
    return _constant_outputs(name, [("boxes", boxes, fmt), ("scores", scores, "")])


def _tflite_output():
    """Final boxes (ymin, xmin, ymax, xmax) as fractions, classes, scores, and the count 2."""
    boxes = np.zeros((1, 10, 4), np.float32)
    boxes[0, 0] = [0.125, 0.125, 0.375, 0.375]
    boxes[0, 1] = [0.5, 0.59375, 0.625, 0.78125]
    boxes[0, 2] = [0.0, 0.0, 1.0, 1.0]  # beyond the count: never read
    classes = np.zeros((1, 10), np.float32)
    classes[0, 1] = 79.0
    classes[0, 2] = 5.0
    scores = np.zeros((1, 10), np.float32)
    scores[0, :3] = [0.9, 0.8, 0.95]
    count = np.array([2.0], np.float32)
    return _constant_outputs("anchor_rig_tflite_output", [
        ("boxes", boxes, "tflite_detection w_scale=64 h_scale=64"),
        ("classes", classes, ""), ("scores", scores, ""), ("count", count, "")])


def models():
    return [
        _yolov5_pyramid("anchor_rig_yolov5", PYRAMID_ANCHORS),
        _retinanet(),
        _tflite_boxes("anchor_rig_tflite_boxes"),
        _tflite_output(),
        # Two anchor lists for three outputs: the detector cannot be set up.
        _yolov5_pyramid("anchor_rig_yolov5_two_lists", PYRAMID_ANCHORS[:3] + PYRAMID_ANCHORS[4:]),
        # A zero centre scale would divide the box values by 0.
        _tflite_boxes("anchor_rig_tflite_zero_scale", " y_scale=0"),
    ]
