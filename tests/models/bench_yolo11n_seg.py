"""A YOLO11n-seg-sized segmentation model for the benchmarks (not a test model: generate.py writes
it only when asked for bench_*.py modules).

  yolo11n_seg_random  uint8 nchw [1,3,640,640] (RGB / 255) -> head80, head40, head20 [1,176,G,G]
                      and protos [1,32,160,160]

The YOLO11n-seg architecture (width 0.25, depth 0.5: C3k2 blocks, SPPF, C2PSA attention, the PAN
neck, the segmentation head with its depthwise class branch and the prototype branch, about 10.4
GFLOPs) with batch normalisation folded into the convolutions and seeded random weights, cut
where the split-head form ends: per level the 64 box bins, the 80 class logits and the 32 mask
coefficients side by side. What it finds is of no interest; the segmentation benchmark compares
its post-processing with this inference.
"""
import numpy as np

from bench_yolov8n import NC, REG_MAX, _Graph
from model_utils import FLOAT, meta, model, node, tensor_meta, value

NM = 32


def _bottleneck(g, x, c1, c2, shortcut, e=0.5):
    h = g.conv(g.conv(x, c1, int(c2 * e), 3), int(c2 * e), c2, 3)
    return g.op("Add", [x, h]) if shortcut and c1 == c2 else h


def _c3k(g, x, c1, c2, n=2, shortcut=True):
    c = c2 // 2
    m = g.conv(x, c1, c, 1)
    for _ in range(n):
        m = _bottleneck(g, m, c, c, shortcut, e=1.0)
    return g.conv(g.concat([m, g.conv(x, c1, c, 1)]), 2 * c, c2, 1)


def _c3k2(g, x, c1, c2, c3k, e=0.5, shortcut=True):
    c = int(c2 * e)
    y = g.conv(x, c1, 2 * c, 1)
    parts = [g.slice(y, 0, c), g.slice(y, c, 2 * c)]
    parts.append(_c3k(g, parts[-1], c, c, 2, shortcut) if c3k else _bottleneck(g, parts[-1], c, c, shortcut))
    return g.conv(g.concat(parts), 3 * c, c2, 1)


def _attention(g, x, dim, side, heads=2):
    key_dim, head_dim = 32, dim // heads
    n = side * side
    qkv = g.conv(x, dim, dim + 2 * key_dim * heads, 1, act=False)
    qkv = g.op("Reshape", [qkv, g.weight(np.array([1, heads, 2 * key_dim + head_dim, n], np.int64), "shape")])
    q = g.slice(qkv, 0, key_dim, axis=2)
    k = g.slice(qkv, key_dim, 2 * key_dim, axis=2)
    v = g.slice(qkv, 2 * key_dim, 2 * key_dim + head_dim, axis=2)
    attn = g.op("MatMul", [g.op("Transpose", [q], perm=[0, 1, 3, 2]), k])
    attn = g.op("Softmax", [g.op("Mul", [attn, g.weight(np.array(key_dim ** -0.5, np.float32), "scale")])], axis=-1)
    out = g.op("MatMul", [v, g.op("Transpose", [attn], perm=[0, 1, 3, 2])])
    picture = g.weight(np.array([1, dim, side, side], np.int64), "shape")
    out = g.op("Reshape", [out, picture])
    pe = g.conv(g.op("Reshape", [v, picture]), dim, dim, 3, act=False, group=dim)
    return g.conv(g.op("Add", [out, pe]), dim, dim, 1, act=False)


def _c2psa(g, x, c1, side):
    c = c1 // 2
    y = g.conv(x, c1, 2 * c, 1)
    a, b = g.slice(y, 0, c), g.slice(y, c, 2 * c)
    b = g.op("Add", [b, _attention(g, b, c, side)])
    b = g.op("Add", [b, g.conv(g.conv(b, c, 2 * c, 1), 2 * c, c, 1, act=False)])
    return g.conv(g.concat([a, b]), 2 * c, c1, 1)


def _yolo11n_seg():
    g = _Graph(11)
    x = g.op("Div", ["images", g.weight(np.array(1.0, np.float32), "one")])
    x = g.conv(x, 3, 16, 3, 2)
    x = g.conv(x, 16, 32, 3, 2)
    x = _c3k2(g, x, 32, 64, False, 0.25)
    x = g.conv(x, 64, 64, 3, 2)
    p3 = _c3k2(g, x, 64, 128, False, 0.25)
    x = g.conv(p3, 128, 128, 3, 2)
    p4 = _c3k2(g, x, 128, 128, True)
    x = g.conv(p4, 128, 256, 3, 2)
    x = _c3k2(g, x, 256, 256, True)
    p5 = _c2psa(g, g.sppf(x, 256, 256), 256, 20)
    h13 = _c3k2(g, g.concat([g.upsample(p5), p4]), 384, 128, False)
    h16 = _c3k2(g, g.concat([g.upsample(h13), p3]), 256, 64, False)
    h19 = _c3k2(g, g.concat([g.conv(h16, 64, 64, 3, 2), h13]), 192, 128, False)
    h22 = _c3k2(g, g.concat([g.conv(h19, 128, 128, 3, 2), p5]), 384, 256, True)

    # Segment: box bins, class logits (depthwise then pointwise) and mask coefficients per level.
    c2, c3, c4 = 64, 80, 32
    outputs = []
    for feat, ch, side in ((h16, 64, 80), (h19, 128, 40), (h22, 256, 20)):
        box = g.conv(g.conv(g.conv(feat, ch, c2, 3), c2, c2, 3), c2, 4 * REG_MAX, 1, act=False)
        cls = g.conv(g.conv(feat, ch, ch, 3, group=ch), ch, c3, 1)
        cls = g.conv(g.conv(cls, c3, c3, 3, group=c3), c3, c3, 1)
        cls = g.conv(cls, c3, NC, 1, act=False)
        coef = g.conv(g.conv(g.conv(feat, ch, c4, 3), c4, c4, 3), c4, NM, 1, act=False)
        name = f"head{side}"
        g.nodes.append(node("Concat", [box, cls, coef], [name], axis=1))
        outputs.append((name, side))
    # Prototypes from the stride-8 level: conv, a 2 x 2 transposed convolution up to 160 x 160, conv.
    p = g.conv(h16, 64, 64, 3)
    w = (g.rng.standard_normal((64, 64, 2, 2)) * 0.1).astype(np.float32)
    up = g.name("convt")
    g.nodes.append(node("ConvTranspose", [p, g.weight(w, "w"), g.weight(np.zeros(64, np.float32), "b")], [up],
                        kernel_shape=[2, 2], strides=[2, 2]))
    p = g.conv(g.conv(up, 64, 64, 3), 64, NM, 1)
    g.nodes.append(node("Identity", [p], ["protos"]))

    outs = [value(n, FLOAT, [1, 4 * REG_MAX + NC + NM, s, s]) for n, s in outputs]
    outs.append(value("protos", FLOAT, [1, NM, 160, 160]))
    m = model("yolo11n_seg_random", g.nodes, [value("images", FLOAT, [1, 3, 640, 640])], outs, g.inits)
    out_meta = [tensor_meta(n, [1, 4 * REG_MAX + NC + NM, s, s], "none", "float32") for n, s in outputs]
    out_meta.append(tensor_meta("protos", [1, NM, 160, 160], "none", "float32"))
    return m, meta([tensor_meta("images", [1, 3, 640, 640], "nchw", "uint8", "rgb", mean=[0.0], std=[255.0])],
                   out_meta)


def models():
    return [("yolo11n_seg_random", *_yolo11n_seg())]
