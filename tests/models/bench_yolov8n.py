"""A YOLOv8n-sized detection model for the benchmarks (not a test model: generate.py writes it
only when asked for bench_*.py modules).

  yolov8n_random  uint8 nchw [1,3,640,640] (RGB / 255) -> [1,84,8400]

The YOLOv8n architecture (width 0.25, depth 0.33: C2f blocks, SPPF, the PAN neck and the
decoupled head with DFL box bins, 3.2 M weights, about 8.7 GFLOPs) with batch normalisation
folded into the convolutions, seeded random weights, and the class biases of an untrained model
(log(5 / 80 / (640 / stride)^2)), so that an ordinary picture yields few candidates.
"""
import math

import numpy as np

from model_utils import FLOAT, INT64, const, meta, model, node, tensor_meta, value

NC = 80
REG_MAX = 16


class _Graph:
    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.nodes = []
        self.inits = []
        self.count = 0

    def name(self, base):
        self.count += 1
        return f"{base}_{self.count}"

    def weight(self, array, base):
        n = self.name(base)
        self.inits.append(const(n, np.asarray(array)))
        return n

    def conv(self, x, c1, c2, k=1, s=1, act=True, w_std=None, bias=None, group=1):
        fan_in = c1 // group * k * k
        std = w_std if w_std is not None else math.sqrt(2.0 / fan_in) * 0.6
        w = (self.rng.standard_normal((c2, c1 // group, k, k)) * std).astype(np.float32)
        b = (bias if bias is not None else self.rng.standard_normal(c2) * 0.05).astype(np.float32)
        y = self.name("conv")
        p = k // 2
        self.nodes.append(node("Conv", [x, self.weight(w, "w"), self.weight(b, "b")], [y],
                               kernel_shape=[k, k], strides=[s, s], pads=[p, p, p, p], group=group))
        if not act:
            return y
        sig = self.name("sig")
        out = self.name("silu")
        self.nodes.append(node("Sigmoid", [y], [sig]))
        self.nodes.append(node("Mul", [y, sig], [out]))
        return out

    def slice(self, x, start, end, axis=1):
        y = self.name("slice")
        self.nodes.append(node("Slice", [x, self.weight(np.array([start], np.int64), "s"),
                                         self.weight(np.array([end], np.int64), "e"),
                                         self.weight(np.array([axis], np.int64), "a")], [y]))
        return y

    def concat(self, xs, axis=1):
        y = self.name("cat")
        self.nodes.append(node("Concat", list(xs), [y], axis=axis))
        return y

    def op(self, op, xs, **attrs):
        y = self.name(op.lower())
        self.nodes.append(node(op, list(xs), [y], **attrs))
        return y

    def c2f(self, x, c1, c2, n, shortcut):
        c = c2 // 2
        y = self.conv(x, c1, 2 * c, 1)
        parts = [self.slice(y, 0, c), self.slice(y, c, 2 * c)]
        for _ in range(n):
            h = self.conv(self.conv(parts[-1], c, c, 3), c, c, 3)
            if shortcut:
                h = self.op("Add", [parts[-1], h])
            parts.append(h)
        return self.conv(self.concat(parts), (2 + n) * c, c2, 1)

    def sppf(self, x, c1, c2):
        c = c1 // 2
        y = [self.conv(x, c1, c, 1)]
        for _ in range(3):
            y.append(self.op("MaxPool", [y[-1]], kernel_shape=[5, 5], strides=[1, 1], pads=[2, 2, 2, 2]))
        return self.conv(self.concat(y), 4 * c, c2, 1)

    def upsample(self, x):
        scales = self.weight(np.array([1, 1, 2, 2], np.float32), "scales")
        y = self.name("up")
        self.nodes.append(node("Resize", [x, "", scales], [y], mode="nearest"))
        return y


def _yolov8n():
    g = _Graph(8)
    x = g.op("Div", ["images", g.weight(np.array(1.0, np.float32), "one")])
    x = g.conv(x, 3, 16, 3, 2)
    x = g.conv(x, 16, 32, 3, 2)
    x = g.c2f(x, 32, 32, 1, True)
    x = g.conv(x, 32, 64, 3, 2)
    p3 = g.c2f(x, 64, 64, 2, True)
    x = g.conv(p3, 64, 128, 3, 2)
    p4 = g.c2f(x, 128, 128, 2, True)
    x = g.conv(p4, 128, 256, 3, 2)
    x = g.c2f(x, 256, 256, 1, True)
    p5 = g.sppf(x, 256, 256)
    h12 = g.c2f(g.concat([g.upsample(p5), p4]), 384, 128, 1, False)
    h15 = g.c2f(g.concat([g.upsample(h12), p3]), 192, 64, 1, False)
    h18 = g.c2f(g.concat([g.conv(h15, 64, 64, 3, 2), h12]), 192, 128, 1, False)
    h21 = g.c2f(g.concat([g.conv(h18, 128, 128, 3, 2), p5]), 384, 256, 1, False)

    # Detect: per level box bins (4 x 16) and class logits, then DFL and the anchor grid.
    c2, c3 = 64, 80
    levels = []
    anchors, strides = [], []
    for feat, ch, stride in ((h15, 64, 8), (h18, 128, 16), (h21, 256, 32)):
        box = g.conv(g.conv(g.conv(feat, ch, c2, 3), c2, c2, 3), c2, 4 * REG_MAX, 1, act=False,
                     w_std=0.01, bias=np.ones(4 * REG_MAX))
        cls_bias = np.full(NC, math.log(5 / NC / (640 / stride) ** 2))
        cls = g.conv(g.conv(g.conv(feat, ch, c3, 3), c3, c3, 3), c3, NC, 1, act=False, w_std=0.01,
                     bias=cls_bias)
        side = 640 // stride
        cat = g.concat([box, cls])
        levels.append(g.op("Reshape", [cat, g.weight(np.array([1, 4 * REG_MAX + NC, side * side], np.int64),
                                                     "shape")]))
        ys, xs = np.mgrid[0:side, 0:side]
        anchors.append(np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5]))
        strides.append(np.full(side * side, stride))
    allv = g.concat(levels, axis=2)  # [1, 144, 8400]
    box = g.slice(allv, 0, 4 * REG_MAX)
    cls = g.slice(allv, 4 * REG_MAX, 4 * REG_MAX + NC)
    bins = g.op("Reshape", [box, g.weight(np.array([1, 4, REG_MAX, 8400], np.int64), "shape")])
    soft = g.op("Softmax", [bins], axis=2)
    proj = g.weight(np.arange(REG_MAX, dtype=np.float32).reshape(1, 1, REG_MAX, 1), "proj")
    dist = g.op("ReduceSum", [g.op("Mul", [soft, proj]), g.weight(np.array([2], np.int64), "axes")],
                keepdims=0)  # [1, 4, 8400]: left, top, right, bottom in strides
    lt = g.slice(dist, 0, 2)
    rb = g.slice(dist, 2, 4)
    anchor = g.weight(np.concatenate(anchors, axis=1)[np.newaxis].astype(np.float32), "anchors")
    stride = g.weight(np.concatenate(strides)[np.newaxis, np.newaxis].astype(np.float32), "strides")
    x1y1 = g.op("Sub", [anchor, lt])
    x2y2 = g.op("Add", [anchor, rb])
    centre = g.op("Div", [g.op("Add", [x1y1, x2y2]), g.weight(np.array(2.0, np.float32), "two")])
    wh = g.op("Sub", [x2y2, x1y1])
    xywh = g.op("Mul", [g.concat([centre, wh]), stride])
    scores = g.op("Sigmoid", [cls])
    g.nodes.append(node("Concat", [xywh, scores], ["output0"], axis=1))
    m = model("yolov8n_random", g.nodes, [value("images", FLOAT, [1, 3, 640, 640])],
              [value("output0", FLOAT, [1, 84, 8400])], g.inits)
    return m, meta([tensor_meta("images", [1, 3, 640, 640], "nchw", "uint8", "rgb", mean=[0.0], std=[255.0])],
                   [tensor_meta("output0", [1, 84, 8400], "none", "float32", "yolov8 w_scale=640 h_scale=640")])


def models():
    return [("yolov8n_random", *_yolov8n())]
