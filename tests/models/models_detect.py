# Rigged detection models: a fixed YOLOv8 head whatever the picture, for the post-processing tests.
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def _fixed_output_model(name, input_shape, head):
    """Output = head + 0 * sum(input): a constant that still depends on the input."""
    head = np.asarray(head, dtype=np.float32)
    nodes = [
        helper.make_node("ReduceSum", ["images"], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        helper.make_node("Add", ["head", "nothing"], ["output0"]),
    ]
    graph = helper.make_graph(
        nodes,
        name,
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, input_shape)],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, list(head.shape))],
        initializer=[
            numpy_helper.from_array(head, "head"),
            numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def _yolov8_head():
    # [1, 84, 6]: cx, cy, w, h, then 80 class scores, one column per candidate.
    head = np.zeros((1, 84, 6), dtype=np.float32)

    def column(i, cx, cy, w, h, cls, score):
        head[0, 0:4, i] = (cx, cy, w, h)
        head[0, 4 + cls, i] = score

    column(0, 40, 80, 40, 80, 0, 0.9)    # person
    column(1, 42, 80, 40, 80, 0, 0.85)   # the same person again: suppressed
    column(2, 200, 200, 30, 30, 16, 0.39)  # dog below the threshold
    column(3, 350, 225, 100, 50, 2, 0.4)   # car exactly at the threshold
    return head


def models():
    head = _yolov8_head()
    meta = {
        "inputs": [{"name": "images", "shape": [1, 3, 8, 8], "layout": "nchw",
                    "data_type": "float32", "format": "rgb", "mean": [0], "std": [1]}],
        "outputs": [{"name": "output0", "shape": list(head.shape), "layout": "none",
                     "data_type": "float32", "format": "yolov8 w_scale=640 h_scale=640"}],
    }
    return [("detect_yolov8", _fixed_output_model("detect_yolov8", [1, 3, 8, 8], head), meta)]
