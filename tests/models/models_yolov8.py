"""Rigged YOLOv8 detection and pose models for the kavra_yolov8_det tests.

Each output is a constant (or a simple function of the input) in the channel-major [1, C, N]
layout of a YOLOv8 head: channels 0..3 box centre x, y, width, height in input pixels, then the
class scores, then per keypoint x, y, visibility.
"""

import numpy as np
from onnx import TensorProto, helper, numpy_helper

OPSET = 13


def _picture_input(size, layout="nchw"):
    return {"name": "images", "shape": [1, 3, size, size], "layout": layout,
            "data_type": "uint8", "format": "rgb", "mean": [0.0], "std": [1.0]}


def _output_meta(shape, fmt):
    return {"name": "output0", "shape": shape, "layout": "none", "data_type": "float32",
            "format": fmt}


def _constant_head(name, size, head, fmt, input_layout="nchw"):
    """A model whose output is `head` (float32 [1, C, N]); the input is read but adds 0."""
    head = np.asarray(head, dtype=np.float32)
    nodes = [
        helper.make_node("ReduceMean", ["images"], ["mean"], keepdims=0),
        helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
        helper.make_node("Add", ["head", "nothing"], ["output0"]),
    ]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, size, size])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, list(head.shape))],
        initializer=[numpy_helper.from_array(head, "head"),
                     numpy_helper.from_array(np.zeros((), np.float32), "zero")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    meta = {"inputs": [_picture_input(size, input_layout)],
            "outputs": [_output_meta(list(head.shape), fmt)]}
    return name, model, meta


def _column(classes, cx, cy, w, h, scores, keypoints=()):
    col = np.zeros(4 + classes + 3 * len(keypoints), np.float32)
    col[0:4] = [cx, cy, w, h]
    for k, s in scores.items():
        col[4 + k] = s
    for j, (x, y, v) in enumerate(keypoints):
        col[4 + classes + 3 * j: 7 + classes + 3 * j] = [x, y, v]
    return col


def _head(columns):
    return np.stack(columns, axis=1)[np.newaxis]


def _det_columns():
    return [
        _column(80, 16, 16, 16, 16, {0: 0.9}),            # person, canvas (8, 8, 16, 16)
        _column(80, 44, 40, 12, 8, {79: 0.8, 3: 0.2}),     # toothbrush, canvas (38, 36, 12, 8)
        _column(80, 50, 10, 8, 8, {5: 0.3}),               # below the 0.4 threshold
        _column(80, 17, 16, 16, 16, {2: 0.7}),             # overlaps the person: suppressed
    ]


# Keypoints of the pose model in canvas pixels; visibility 0.9 except the listed ones.
POSE_HIDDEN = {3: 0.1, 4: 0.3}


def _pose_keypoints():
    points = []
    for j in range(17):
        x = 12 + 2 * j
        y = 10 + 2 * j
        points.append((x, y, POSE_HIDDEN.get(j, 0.9)))
    return points


def _echo_model(size=8):
    """Output [1, 5, size*size]: one 1x1 box per input pixel, scored by its red value / 255."""
    n = size * size
    ys, xs = np.mgrid[0:size, 0:size]
    boxes = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5, np.ones(n), np.ones(n)])
    boxes = boxes.astype(np.float32)[np.newaxis]
    nodes = [
        helper.make_node("Slice", ["images", "starts", "ends", "axes"], ["red"]),
        helper.make_node("Reshape", ["red", "flat"], ["red_flat"]),
        helper.make_node("Div", ["red_flat", "full"], ["score"]),
        helper.make_node("Concat", ["boxes", "score"], ["output0"], axis=1),
    ]
    inits = [
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([1], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
        numpy_helper.from_array(np.array([1, 1, n], np.int64), "flat"),
        numpy_helper.from_array(np.array(255.0, np.float32), "full"),
        numpy_helper.from_array(boxes, "boxes"),
    ]
    graph = helper.make_graph(
        nodes, "yolov8_rig_echo",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, size, size])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 5, n])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    meta = {"inputs": [_picture_input(size)],
            "outputs": [_output_meta([1, 5, n], "yolov8 w_scale=%d h_scale=%d" % (size, size))]}
    return "yolov8_rig_echo", model, meta


def models():
    det_fmt = "yolov8 w_scale=64 h_scale=64"
    pose_fmt = "yolov8 w_scale=64 h_scale=64 landmarks=17 visibility=1"
    pose = _head([_column(1, 32, 32, 40, 48, {0: 0.9}, _pose_keypoints()),
                  _column(1, 10, 10, 4, 4, {0: 0.1}, [(0, 0, 0.9)] * 17)])
    return [
        _constant_head("yolov8_rig_det", 64, _head(_det_columns()), det_fmt),
        _constant_head("yolov8_rig_none", 64,
                       _head([_column(80, 16, 16, 16, 16, {0: 0.1})] * 2), det_fmt),
        # Class indices shifted by 79: the person becomes class 79, the toothbrush 158.
        _constant_head("yolov8_rig_base79", 64, _head(_det_columns()),
                       det_fmt + " class_index_base=79"),
        _constant_head("yolov8_rig_pose", 64, pose, pose_fmt),
        # An input without a layout: the canvas cannot be written into it.
        _constant_head("yolov8_rig_nolayout", 64, _head(_det_columns()), det_fmt, "none"),
        _echo_model(),
    ]
