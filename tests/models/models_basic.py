"""Identity-like and rigged models whose outputs are known functions of their inputs.

Normalisation and layout checks:
  norm_nhwc_nchw   uint8 nhwc [1,2,3,3] (mean 10,20,30 / std 2,4,8) -> engine nchw float; out = input
  norm_nchw_nhwc   uint8 nchw [1,3,2,3] (mean 100 / std 50) -> engine nhwc float; out = input
  norm_same_nchw   uint8 nchw [2,3,4,5] (mean 10,20,30 / std 2,4,8) -> engine nchw float; out = input
  norm_same_nhwc   uint8 nhwc [2,3,5,3] (mean 100 / std 50) -> engine nhwc float; out = input
  norm_chan_nhwc   uint8 nhwc [1,3,5,3] (mean 10,20,30 / std 2,4,8) -> engine nhwc float; out = input
  norm_float16     float32 [1,4] (mean 1 / std 0.5) -> engine float16; out = 2 x, read as float32
  quant_int8       int8 [1,4] (scale 0.5, zero 2) -> engine float; out = x + 0.3 as int8 (0.25, -1)
  passthrough_f32  float32 nchw [1,3,4,4] bound in place; out = 2 x + 1
  two_io           a float32 [1,4], b uint8 [1,4] -> sum = a + b, prod = a * b
Shapes the programs decode (input values x after normalisation, m = mean of all x):
  yolov8_det       uint8 nchw [1,3,640,640] -> [1,84,8400]: out[k][j] = 1000 k + j + m
  yolov8_pose      uint8 nchw [1,3,640,640] -> [1,56,8400]: out[k][j] = 1000 k + j + m
  hand_21          uint8 nhwc [1,224,224,3] -> [1,42]: out[i] = i + m
  db_map           uint8 nhwc [1,32,48,3] -> engine [?,3,?,?]; [1,1,32,48]: sigmoid(channel mean)
  rec_ctc          uint8 nchw [1,3,48,320] -> [1,40,6625]: softmax of 10 at REC_LABELS[t], 0 elsewhere
"""
import numpy as np

from model_utils import (FLOAT, FLOAT16, INT8, INT64, UINT8, const, meta, model, node, tensor_meta,
                         value)

REC_T = 40
REC_CLASSES = 6625
# Label per time step of rec_ctc; 0 is the CTC blank.
REC_LABELS = [0, 5, 5, 0, 12, 0, 0, 7, 7, 7] + [0] * (REC_T - 10)


def _norm_nhwc_nchw():
    m = model("norm_nhwc_nchw", [node("Identity", ["image"], ["out"])],
              [value("image", FLOAT, [1, 3, 2, 3])], [value("out", FLOAT, [1, 3, 2, 3])])
    return m, meta([tensor_meta("image", [1, 2, 3, 3], "nhwc", "uint8", "rgb", mean=[10, 20, 30], std=[2, 4, 8])],
                   [tensor_meta("out", None, "nchw", "float32")])


def _norm_nchw_nhwc():
    m = model("norm_nchw_nhwc", [node("Identity", ["image"], ["out"])],
              [value("image", FLOAT, [1, 2, 3, 3])], [value("out", FLOAT, [1, 2, 3, 3])])
    return m, meta([tensor_meta("image", [1, 3, 2, 3], "nchw", "uint8", "bgr", mean=100, std=50)],
                   [tensor_meta("out", None, "nhwc", "float32")])


def _norm_same(name, shape, layout, mean, std):
    m = model(name, [node("Identity", ["image"], ["out"])],
              [value("image", FLOAT, shape)], [value("out", FLOAT, shape)])
    return m, meta([tensor_meta("image", shape, layout, "uint8", "rgb", mean=mean, std=std)],
                   [tensor_meta("out", None, layout, "float32")])


def _norm_float16():
    m = model("norm_float16", [node("Mul", ["x", "two"], ["y"])],
              [value("x", FLOAT16, [1, 4])], [value("y", FLOAT16, [1, 4])],
              [const("two", np.array(2, dtype=np.float16))])
    return m, meta([tensor_meta("x", None, "none", "float32", mean=1, std=0.5)],
                   [tensor_meta("y", None, "none", "float32")])


def _quant_int8():
    m = model("quant_int8", [node("Add", ["x", "bias"], ["y"])],
              [value("x", FLOAT, [1, 4])], [value("y", FLOAT, [1, 4])],
              [const("bias", np.array(0.3, dtype=np.float32))])
    return m, meta([tensor_meta("x", None, "none", "int8", scale=0.5, zero_point=2)],
                   [tensor_meta("y", None, "none", "int8", scale=0.25, zero_point=-1)])


def _passthrough_f32():
    m = model("passthrough_f32", [node("Mul", ["x", "two"], ["t"]), node("Add", ["t", "one"], ["y"])],
              [value("x", FLOAT, [1, 3, 4, 4])], [value("y", FLOAT, [1, 3, 4, 4])],
              [const("two", np.array(2, dtype=np.float32)), const("one", np.array(1, dtype=np.float32))])
    return m, meta([tensor_meta("x", None, "nchw", "float32")], [tensor_meta("y", None, "nchw", "float32")])


def _two_io():
    m = model("two_io",
              [node("Cast", ["b"], ["bf"], to=FLOAT), node("Add", ["a", "bf"], ["sum"]), node("Mul", ["a", "bf"], ["prod"])],
              [value("a", FLOAT, [1, 4]), value("b", UINT8, [1, 4])],
              [value("sum", FLOAT, [1, 4]), value("prod", FLOAT, [1, 4])])
    return m, meta([tensor_meta("a"), tensor_meta("b", data_type="uint8")],
                   [tensor_meta("sum"), tensor_meta("prod")])


def _grid(name, rows, cols, in_shape, in_layout, engine_shape, fmt_in, fmt_out):
    """out[k][j] = 1000 k + j + mean(x), shaped [1, rows, cols]."""
    k = (np.arange(rows, dtype=np.float32) * 1000).reshape(1, rows, 1)
    j = np.arange(cols, dtype=np.float32).reshape(1, 1, cols)
    m = model(name,
              [node("ReduceMean", ["x"], ["m"], keepdims=0), node("Add", ["k", "j"], ["kj"]), node("Add", ["kj", "m"], ["out"])],
              [value("x", FLOAT, engine_shape)], [value("out", FLOAT, [1, rows, cols])],
              [const("k", k), const("j", j)])
    return m, meta([tensor_meta("x", in_shape, in_layout, "uint8", fmt_in, mean=0, std=255)],
                   [tensor_meta("out", None, "none", "float32", fmt_out)])


def _hand():
    idx = np.arange(42, dtype=np.float32).reshape(1, 42)
    m = model("hand_21", [node("ReduceMean", ["x"], ["m"], keepdims=0), node("Add", ["idx", "m"], ["points"])],
              [value("x", FLOAT, [1, 3, 224, 224])], [value("points", FLOAT, [1, 42])], [const("idx", idx)])
    return m, meta([tensor_meta("x", [1, 224, 224, 3], "nhwc", "uint8", "rgb", mean=0, std=255)],
                   [tensor_meta("points", None, "none", "float32")])


def _db_map():
    m = model("db_map",
              [node("ReduceMean", ["x"], ["c"], axes=[1], keepdims=1), node("Sigmoid", ["c"], ["map"])],
              [value("x", FLOAT, ["n", 3, "h", "w"])], [value("map", FLOAT, ["n", 1, "h", "w"])])
    return m, meta([tensor_meta("x", [1, 32, 48, 3], "nhwc", "uint8", "bgr keep_proportions=1",
                                mean=[123.675, 116.28, 103.53], std=[58.395, 57.12, 57.375])],
                   [tensor_meta("map", [1, 1, 32, 48], "nchw", "float32", "db")])


def _rec_ctc():
    labels = np.array(REC_LABELS, dtype=np.int64).reshape(1, REC_T)
    m = model("rec_ctc",
              [node("OneHot", ["labels", "depth", "onoff"], ["hot"], axis=-1),
               node("ReduceMean", ["x"], ["m"], keepdims=0), node("Add", ["hot", "m"], ["logits"]),
               node("Softmax", ["logits"], ["probs"], axis=-1)],
              [value("x", FLOAT, [1, 3, 48, 320])], [value("probs", FLOAT, [1, REC_T, REC_CLASSES])],
              [const("labels", labels), const("depth", np.array(REC_CLASSES, dtype=np.int64)),
               const("onoff", np.array([0, 10], dtype=np.float32))])
    return m, meta([tensor_meta("x", None, "nchw", "uint8", "bgr", mean=127.5, std=127.5)],
                   [tensor_meta("probs", None, "none", "float32", "ctc")])


def models():
    out = [
        ("norm_nhwc_nchw", *_norm_nhwc_nchw()),
        ("norm_nchw_nhwc", *_norm_nchw_nhwc()),
        ("norm_same_nchw", *_norm_same("norm_same_nchw", [2, 3, 4, 5], "nchw", [10, 20, 30], [2, 4, 8])),
        ("norm_same_nhwc", *_norm_same("norm_same_nhwc", [2, 3, 5, 3], "nhwc", 100, 50)),
        ("norm_chan_nhwc", *_norm_same("norm_chan_nhwc", [1, 3, 5, 3], "nhwc", [10, 20, 30], [2, 4, 8])),
        ("norm_float16", *_norm_float16()),
        ("quant_int8", *_quant_int8()),
        ("passthrough_f32", *_passthrough_f32()),
        ("two_io", *_two_io()),
        ("yolov8_det", *_grid("yolov8_det", 84, 8400, None, "nchw", [1, 3, 640, 640],
                              "rgb keep_proportions=1 fill_color=128", "yolov8 w_scale=640 h_scale=640")),
        ("yolov8_pose", *_grid("yolov8_pose", 56, 8400, None, "nchw", [1, 3, 640, 640],
                               "rgb keep_proportions=1 fill_color=128",
                               "yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1")),
        ("hand_21", *_hand()),
        ("db_map", *_db_map()),
        ("rec_ctc", *_rec_ctc()),
    ]
    return out
