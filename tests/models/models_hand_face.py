"""Rigged hand keypoint models, and the rigged models under the committed metafiles.

hand_points   uint8 nhwc [1,224,224,3] -> [1,42], under meta/hand_keypoints.json: 21 fixed (x, y)
              fractions of the input side (the input is read, its mean times 0 is added):
              point 0 (0.5, 0.8125); chain k (k = 0..4), point 4k + p (p = 1..4):
              ((2 + 3k) / 16, (12 - 2p) / 16).
hand_short    the same with only the first 40 values: one point short.
face_meta     face_rig's graph under meta/yolov8_face.json.
"""
import json
import pathlib

import numpy as np

import models_heads
from model_utils import FLOAT, const, meta, model, node, tensor_meta, value

META_DIR = pathlib.Path(__file__).resolve().parents[2] / "meta"


def hand_fractions():
    points = [(0.5, 0.8125)]
    for k in range(5):
        for p in range(1, 5):
            points.append(((2 + 3 * k) / 16, (12 - 2 * p) / 16))
    return np.array(points, np.float32).reshape(1, 42)


def _committed(name):
    return json.loads((META_DIR / name).read_text())


def _hand(name, count, meta_dict):
    points = hand_fractions()[:, :count]
    m = model(name, [node("ReduceMean", ["x"], ["m"], keepdims=0), node("Mul", ["m", "zero"], ["z"]),
                     node("Add", ["pts", "z"], ["points"])],
              [value("x", FLOAT, [1, 3, 224, 224])], [value("points", FLOAT, [1, count])],
              [const("pts", points), const("zero", np.array(0, np.float32))])
    return m, meta_dict


def models():
    short_meta = meta([tensor_meta("x", [1, 224, 224, 3], "nhwc", "uint8", "rgb keep_proportions=1", mean=0,
                                   std=255)], [tensor_meta("points", None, "none", "float32")])
    face, _ = models_heads._face("face_meta", 640, 640)
    return [
        ("hand_points", *_hand("hand_points", 42, _committed("hand_keypoints.json"))),
        ("hand_short", *_hand("hand_short", 40, short_meta)),
        ("face_meta", face, _committed("yolov8_face.json")),
    ]
