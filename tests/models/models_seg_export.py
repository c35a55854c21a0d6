"""A small model shaped like a standard YOLOv11 segmentation export, for the split script.

seg_export_like  uint8 nchw [1,3,64,64] -> output0 [1,116,84], output1 [1,32,16,16]
  Levels of 8, 4 and 2 cells (strides 8, 16, 32), 16 feature channels each, random 1x1
  convolutions: box bins [1,64,G,G] and class logits [1,80,G,G] joined by a Concat, then Reshape
  to [1,144,G*G]; coefficients [1,32,G,G], Reshape to [1,32,G*G]. The levels are concatenated; output0
  = the first 4 box channels (standing for the decoded box), the logistic of the class logits, the
  coefficients. output1: the 8-cell features enlarged twice and convolved to 32 channels. A decoy
  Concat of [1,64,8,8] and [1,32,8,8] feeds the 8-cell features.
"""
import numpy as np

from model_utils import FLOAT, const, meta, model, node, tensor_meta, value

_rng = np.random.default_rng(5)


def _conv(nodes, inits, x, out, cin, cout, k=1, s=1):
    inits.append(const(out + "_w", _rng.normal(0, 0.5, (cout, cin, k, k)).astype(np.float32)))
    inits.append(const(out + "_b", _rng.normal(0, 0.1, cout).astype(np.float32)))
    nodes.append(node("Conv", [x, out + "_w", out + "_b"], [out], kernel_shape=[k, k], strides=[s, s]))
    return out


def _export_like():
    nodes, inits = [], []
    f8 = _conv(nodes, inits, "images", "f8a", 3, 16, 8, 8)
    d64 = _conv(nodes, inits, f8, "decoy64", 16, 64)
    d32 = _conv(nodes, inits, f8, "decoy32", 16, 32)
    nodes.append(node("Concat", [d64, d32], ["decoy"], axis=1))
    _conv(nodes, inits, "decoy", "decoy_f", 96, 16)
    nodes.append(node("Add", [f8, "decoy_f"], ["f8"]))
    _conv(nodes, inits, "f8", "f4", 16, 16, 2, 2)
    _conv(nodes, inits, "f4", "f2", 16, 16, 2, 2)
    flat, coef = [], []
    for g in (8, 4, 2):
        box = _conv(nodes, inits, f"f{g}", f"cv2_{g}", 16, 64)
        cls = _conv(nodes, inits, f"f{g}", f"cv3_{g}", 16, 80)
        nodes.append(node("Concat", [box, cls], [f"cat_{g}"], axis=1))
        inits.append(const(f"shape144_{g}", np.array([1, 144, g * g], np.int64)))
        nodes.append(node("Reshape", [f"cat_{g}", f"shape144_{g}"], [f"flat_{g}"]))
        mc = _conv(nodes, inits, f"f{g}", f"cv4_{g}", 16, 32)
        inits.append(const(f"shape32_{g}", np.array([1, 32, g * g], np.int64)))
        nodes.append(node("Reshape", [mc, f"shape32_{g}"], [f"mc_{g}"]))
        flat.append(f"flat_{g}")
        coef.append(f"mc_{g}")
    nodes.append(node("Concat", flat, ["x"], axis=2))
    nodes.append(node("Concat", coef, ["mc"], axis=2))
    for name, lo, hi in (("box", 0, 4), ("logits", 64, 144)):
        inits += [const(f"{name}_lo", np.array([lo], np.int64)), const(f"{name}_hi", np.array([hi], np.int64)),
                  const(f"{name}_ax", np.array([1], np.int64))]
        nodes.append(node("Slice", ["x", f"{name}_lo", f"{name}_hi", f"{name}_ax"], [name]))
    nodes.append(node("Sigmoid", ["logits"], ["scores"]))
    nodes.append(node("Concat", ["box", "scores", "mc"], ["output0"], axis=1))
    inits.append(const("up_scales", np.array([1, 1, 2, 2], np.float32)))
    nodes.append(node("Resize", ["f8", "", "up_scales"], ["f16"], mode="nearest"))
    _conv(nodes, inits, "f16", "output1", 16, 32)
    m = model("seg_export_like", nodes, [value("images", FLOAT, [1, 3, 64, 64])],
              [value("output0", FLOAT, [1, 116, 84]), value("output1", FLOAT, [1, 32, 16, 16])], inits)
    md = meta([tensor_meta("images", [1, 3, 64, 64], "nchw", "uint8", "rgb", mean=[0.0], std=[255.0])],
              [tensor_meta("output0", [1, 116, 84]), tensor_meta("output1", [1, 32, 16, 16])])
    return m, md


def models():
    return [("seg_export_like", *_export_like())]
