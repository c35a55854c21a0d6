"""Small convolution stacks whose kernels ONNX Runtime splits over its intra-op threads.

  conv_a   float32 nchw [1,3,64,64] -> Conv 3x3 (8) -> Relu -> Conv 3x3 (8) -> [1,8,64,64]
  conv_b   float32 nchw [1,4,40,56] -> Conv 3x3 (16) -> Relu -> Conv 1x1 (4) -> [1,4,40,56]
Seeded random weights; inputs and outputs are bound in place (float32, no normalisation).
"""
import numpy as np

from model_utils import FLOAT, const, meta, model, node, tensor_meta, value


def _conv_stack(name, seed, channels, height, width, hidden, out_channels, second_kernel):
    rng = np.random.default_rng(seed)
    w1 = rng.standard_normal((hidden, channels, 3, 3)).astype(np.float32) * 0.3
    b1 = rng.standard_normal(hidden).astype(np.float32) * 0.1
    w2 = rng.standard_normal((out_channels, hidden, second_kernel, second_kernel)).astype(np.float32) * 0.3
    b2 = rng.standard_normal(out_channels).astype(np.float32) * 0.1
    pad2 = second_kernel // 2
    nodes = [
        node("Conv", ["x", "w1", "b1"], ["h"], pads=[1, 1, 1, 1]),
        node("Relu", ["h"], ["r"]),
        node("Conv", ["r", "w2", "b2"], ["y"], pads=[pad2] * 4),
    ]
    shape_in = [1, channels, height, width]
    shape_out = [1, out_channels, height, width]
    m = model(name, nodes, [value("x", FLOAT, shape_in)], [value("y", FLOAT, shape_out)],
              [const("w1", w1), const("b1", b1), const("w2", w2), const("b2", b2)])
    return m, meta([tensor_meta("x", shape_in, "nchw", "float32")], [tensor_meta("y", shape_out, "nchw", "float32")])


def models():
    return [
        ("conv_a", *_conv_stack("conv_a", 17, 3, 64, 64, 8, 8, 3)),
        ("conv_b", *_conv_stack("conv_b", 23, 4, 40, 56, 16, 4, 1)),
    ]
