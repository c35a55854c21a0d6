"""Models whose engine inputs are integers and 64-bit floats, fed from other buffer types:

  engine_int_double  int64 [1,4] (buffer int16, scale 0.5) and double nchw [1,3,2,2] (buffer
                     uint8 nhwc, mean/std per channel) -> their float casts [1,4] and [1,3,2,2]
"""
from onnx import TensorProto

from model_utils import FLOAT, INT64, meta, model, node, tensor_meta, value

DOUBLE = TensorProto.DOUBLE


def _int_double():
    m = model("engine_int_double",
              [node("Cast", ["count"], ["count_f"], to=FLOAT), node("Cast", ["image"], ["image_f"], to=FLOAT)],
              [value("count", INT64, [1, 4]), value("image", DOUBLE, [1, 3, 2, 2])],
              [value("count_f", FLOAT, [1, 4]), value("image_f", FLOAT, [1, 3, 2, 2])])
    return m, meta([tensor_meta("count", [1, 4], "none", "int16", "", scale=0.5, zero_point=0),
                    tensor_meta("image", [1, 2, 2, 3], "nhwc", "uint8", "rgb", mean=[1, 2, 3], std=[2, 4, 8])],
                   [tensor_meta("count_f", [1, 4], "none", "float32", ""),
                    tensor_meta("image_f", [1, 3, 2, 2], "nchw", "float32", "")])


def models():
    return [("engine_int_double", *_int_double())]
