"""OCR models whose shapes the pipeline must refuse rather than read past.

  ppocr_det_flat   uint8 nhwc [1,64,64,3] -> [1,4096]: the map with two shape entries
  ppocr_det_short  uint8 nhwc [1,64,64,3] -> [1,1,64]: side 64, but 64 values for 64 x 64
  ppocr_det_wide   uint8 nhwc [1,64,64,3] -> [1,1,64,32]: not square
A model whose input is not square, with a square map (its top 64 rows):
  ppocr_det_tall   uint8 nhwc [1,96,64,3] -> [1,1,64,64]
A square map that marks dark pixels, for the letterbox arithmetic:
  ppocr_det_dark   uint8 nhwc [1,64,64,3] -> [1,1,64,64]: sigmoid(-3 (channel mean + 1))
  ppocr_rec_short  uint8 nchw [1,3,48,320] -> [1,20,6625]: 20 steps where 320 / 8 = 40 are read
  ppocr_rec_in3    float32 [1,48,320] (no N, C, H, W) -> [1,40,6625]
"""
import numpy as np

from model_utils import FLOAT, INT64, const, meta, model, node, tensor_meta, value

DET_SIDE = 64
REC_CLASSES = 6625


def _det(name, tail, out_shape):
    nodes = [node("ReduceMean", ["x"], ["c"], axes=[1], keepdims=1), node("Sigmoid", ["c"], ["full"])] + tail
    m = model(name, nodes, [value("x", FLOAT, [1, 3, DET_SIDE, DET_SIDE])], [value("map", FLOAT, out_shape)],
              [const("flat", np.array(out_shape, dtype=np.int64)),
               const("starts", np.array([0], dtype=np.int64)),
               const("ends", np.array([out_shape[-1] if len(out_shape) == 4 else 1], dtype=np.int64)),
               const("axes", np.array([3], dtype=np.int64))])
    return m, meta([tensor_meta("x", [1, DET_SIDE, DET_SIDE, 3], "nhwc", "uint8", "bgr",
                                mean=[123.675, 116.28, 103.53], std=[58.395, 57.12, 57.375])],
                   [tensor_meta("map", out_shape, "none", "float32", "db")])


def _det_dark():
    name = "ppocr_det_dark"
    m = model(name,
              [node("ReduceMean", ["x"], ["c"], axes=[1], keepdims=1), node("Add", ["c", "one"], ["c1"]),
               node("Mul", ["c1", "gain"], ["logit"]), node("Sigmoid", ["logit"], ["map"])],
              [value("x", FLOAT, [1, 3, DET_SIDE, DET_SIDE])], [value("map", FLOAT, [1, 1, DET_SIDE, DET_SIDE])],
              [const("one", np.array(1, dtype=np.float32)), const("gain", np.array(-3, dtype=np.float32))])
    return m, meta([tensor_meta("x", [1, DET_SIDE, DET_SIDE, 3], "nhwc", "uint8", "bgr keep_proportions=1 fill_color=128",
                                mean=[123.675, 116.28, 103.53], std=[58.395, 57.12, 57.375])],
                   [tensor_meta("map", [1, 1, DET_SIDE, DET_SIDE], "nchw", "float32", "db")])


def _det_tall():
    name = "ppocr_det_tall"
    m = model(name,
              [node("ReduceMean", ["x"], ["c"], axes=[1], keepdims=1), node("Sigmoid", ["c"], ["full"]),
               node("Slice", ["full", "starts", "ends", "axes"], ["map"])],
              [value("x", FLOAT, [1, 3, 96, DET_SIDE])], [value("map", FLOAT, [1, 1, DET_SIDE, DET_SIDE])],
              [const("starts", np.array([0], dtype=np.int64)), const("ends", np.array([DET_SIDE], dtype=np.int64)),
               const("axes", np.array([2], dtype=np.int64))])
    return m, meta([tensor_meta("x", [1, 96, DET_SIDE, 3], "nhwc", "uint8", "bgr",
                                mean=[123.675, 116.28, 103.53], std=[58.395, 57.12, 57.375])],
                   [tensor_meta("map", [1, 1, DET_SIDE, DET_SIDE], "nchw", "float32", "db")])


def _rec(name, in_shape, in_layout, in_type, steps):
    m = model(name,
              [node("ReduceMean", ["x"], ["m"], keepdims=1), node("Reshape", ["m", "one"], ["m3"]),
               node("Expand", ["m3", "shape"], ["probs"])],
              [value("x", FLOAT, in_shape)], [value("probs", FLOAT, [1, steps, REC_CLASSES])],
              [const("one", np.array([1, 1, 1], dtype=np.int64)),
               const("shape", np.array([1, steps, REC_CLASSES], dtype=np.int64))])
    extra = {"mean": 127.5, "std": 127.5} if in_type == "uint8" else {}
    return m, meta([tensor_meta("x", in_shape, in_layout, in_type, "bgr" if in_layout == "nchw" else "", **extra)],
                   [tensor_meta("probs", [1, steps, REC_CLASSES], "none", "float32", "ctc")])


def models():
    return [
        ("ppocr_det_flat", *_det("ppocr_det_flat", [node("Reshape", ["full", "flat"], ["map"])],
                                 [1, DET_SIDE * DET_SIDE])),
        ("ppocr_det_short", *_det("ppocr_det_short",
                                  [node("Slice", ["full", "starts", "ends", "axes"], ["col"]),
                                   node("Reshape", ["col", "flat"], ["map"])], [1, 1, DET_SIDE])),
        ("ppocr_det_wide", *_det("ppocr_det_wide", [node("Slice", ["full", "starts", "ends", "axes"], ["map"])],
                                 [1, 1, DET_SIDE, DET_SIDE // 2])),
        ("ppocr_det_dark", *_det_dark()),
        ("ppocr_det_tall", *_det_tall()),
        ("ppocr_rec_short", *_rec("ppocr_rec_short", [1, 3, 48, 320], "nchw", "uint8", 20)),
        ("ppocr_rec_in3", *_rec("ppocr_rec_in3", [1, 48, 320], "none", "float32", 40)),
    ]
