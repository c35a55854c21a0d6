"""Segmentation models with outputs the program must refuse or read with care, built like seg_rig.

seg_rig_none         seg_rig's outputs without any candidate
seg_rig_heads_only   the three heads of seg_rig without the prototype masks (3 outputs)
seg_rig_flat_protos  seg_rig's heads with prototypes [1, 32, 8, 4] (not square)
seg_rig_nolayout     seg_rig with its input declared "none": no height and width to letterbox to
seg_rig_grey         seg_rig with a one-channel input [1, 1, 640, 640]: a colour picture cannot be written
seg_rig_odd_heads    head80 [1,176,80,40] (not square), head40 [1,90,40,40] (fewer channels than
                     boxes and coefficients need), head20 [1,100,20,20] (K = 4 classes) whose cell
                     row 5 column 5 holds class 2 (logit 3) and coefficient 0 = 1 in channel 68,
                     the first of its last 32: box (0, 0, 480, 480), mask = seg_rig's square
seg_rig_many_classes three heads [1,200,G,G] (K = 104), one candidate in head20 row 10 column 10
                     of class 100 (logit 2), beyond the 80 names; coefficient 0 = 1
"""
import numpy as np

from model_utils import FLOAT, const, node, value
import models_heads as heads

BG = heads.BACKGROUND_LOGIT


def _base(channels):
    base = np.zeros(channels, np.float32)
    base[heads.SEG_CLASS0:channels - 32] = BG
    return base


def _standard_heads():
    base = _base(heads.SEG_CHANNELS)
    return [(f"head{g}", base, (g, g), c) for g, c in zip((80, 40, 20), heads._seg_cells())]


def _empty_heads():
    base = _base(heads.SEG_CHANNELS)
    return [(f"head{g}", base, (g, g), {}) for g in (80, 40, 20)]


def _flat_protos():
    nodes = [node("Expand", ["fp_base", "fp_shape"], ["fp_full"]), node("Add", ["fp_full", "zero"], ["protos"])]
    inits = [const("fp_base", (np.arange(32, dtype=np.float32) / 64).reshape(1, 32, 1, 1)),
             const("fp_shape", np.array([1, 32, 8, 4], np.int64))]
    return nodes, inits, value("protos", FLOAT, [1, 32, 8, 4])


def _odd_heads():
    h0 = _base(176)
    h1 = _base(90)
    h2 = _base(100)
    cell = {(heads.SEG_CLASS0 + 2, 5, 5): 3.0, (100 - 32, 5, 5): 1.0}
    return [("head80", h0, (80, 40), {}), ("head40", h1, (40, 40), {}), ("head20", h2, (20, 20), cell)]


def _many_classes():
    base = _base(200)
    cell = {(heads.SEG_CLASS0 + 100, 10, 10): 2.0, (200 - 32, 10, 10): 1.0}
    return [("head80", base, (80, 80), {}), ("head40", base, (40, 40), {}), ("head20", base, (20, 20), cell)]


def _nolayout():
    m, meta = heads._rig("seg_rig_nolayout", 640, 640, _standard_heads(), heads._protos())
    meta["inputs"][0]["layout"] = "none"
    return m, meta


def _grey():
    m, meta = heads._rig("seg_rig_grey", 640, 640, _standard_heads(), heads._protos())
    m.graph.input[0].type.tensor_type.shape.dim[1].dim_value = 1
    meta["inputs"][0]["shape"] = [1, 1, 640, 640]
    return m, meta


def models():
    return [
        ("seg_rig_none", *heads._rig("seg_rig_none", 640, 640, _empty_heads(), heads._protos())),
        ("seg_rig_heads_only", *heads._rig("seg_rig_heads_only", 640, 640, _standard_heads())),
        ("seg_rig_flat_protos", *heads._rig("seg_rig_flat_protos", 640, 640, _standard_heads(), _flat_protos())),
        ("seg_rig_nolayout", *_nolayout()),
        ("seg_rig_grey", *_grey()),
        ("seg_rig_odd_heads", *heads._rig("seg_rig_odd_heads", 640, 640, _odd_heads(), heads._protos())),
        ("seg_rig_many_classes", *heads._rig("seg_rig_many_classes", 640, 640, _many_classes(), heads._protos())),
    ]
