"""Rigged segmentation and face models: constant heads in the layouts the two programs decode.

Every head is [1, C, G, Q], channel-major, built from one value per channel broadcast over the
grid, with a few cells overwritten by ScatterND; the input is read (its mean times 0 is added).

seg_rig    uint8 nchw [1,3,640,640] -> head80 [1,176,80,80], head40 [1,176,40,40],
           head20 [1,176,20,20], protos [1,32,160,160]
  head channels: 0..63 four 16-bin distances (all 0: every distance 7.5 cells), 64..143 class
  logits (-8 everywhere), 144..175 mask coefficients (0).
  Candidate A, head80 row 10 column 20: class 3 logit 2; coefficients 144..146 = 1, -0.5, 0.25;
    decodes to the box (104, 24, 120, 120), score 1 / (1 + e^-2).
  Candidate B, head40 row 30 column 30: class 79 logit 1.5; coefficient 175 = 32;
    decodes to the box (368, 368, 240, 240).
  head20 holds no candidate.
  protos[j][r][c] = j / 64, plus 1 in plane 0 for rows 10..29 and columns 30..49: candidate A's
    weighted sum is 1 inside that square and 0 outside, candidate B's is 15.5 everywhere.

face_rig   uint8 nchw [1,3,640,640] -> head80 [1,80,80,80], head40 [1,80,40,40], head20 [1,80,20,20]
face_wide  uint8 nchw [1,3,384,640] -> head48 [1,80,48,80], head24 [1,80,24,40], head12 [1,80,12,20]
  head channels: 0..63 four 16-bin distances (0: every distance 7.5 strides), 64 face logit (-8),
  65 + 3k, 66 + 3k, 67 + 3k landmark k x, y, third value (0).
  Face A, first head row 40 column 20 (face_wide: row 24): logit 2; landmark k x = 0.5 + 0.5 k,
    y = 0.25 + 0.5 k, third value 0.9.
  Face B, third head row 3 column 15: logit 1; landmarks 0.
"""
import numpy as np

from model_utils import FLOAT, const, meta, model, node, tensor_meta, value

BACKGROUND_LOGIT = -8.0

SEG_CHANNELS = 176
SEG_CLASS0 = 64
SEG_COEF0 = 144
SEG_PROTO = 160
SEG_PROTO_SQUARE = (10, 30, 20)  # first row, first column, side, in plane 0

FACE_CHANNELS = 80
FACE_LOGIT = 64
FACE_LANDMARK0 = 65


def _input_meta(h, w):
    return tensor_meta("images", [1, 3, h, w], "nchw", "uint8", "rgb", mean=[0.0], std=[255.0])


def _seg_cells():
    a = {(SEG_CLASS0 + 3, 10, 20): 2.0, (SEG_COEF0, 10, 20): 1.0, (SEG_COEF0 + 1, 10, 20): -0.5,
         (SEG_COEF0 + 2, 10, 20): 0.25}
    b = {(SEG_CLASS0 + 79, 30, 30): 1.5, (SEG_COEF0 + 31, 30, 30): 32.0}
    return [a, b, {}]


def _face_cells(first_row):
    a = {(FACE_LOGIT, first_row, 20): 2.0}
    for k in range(5):
        a[(FACE_LANDMARK0 + 3 * k, first_row, 20)] = 0.5 + 0.5 * k
        a[(FACE_LANDMARK0 + 3 * k + 1, first_row, 20)] = 0.25 + 0.5 * k
        a[(FACE_LANDMARK0 + 3 * k + 2, first_row, 20)] = 0.9
    b = {(FACE_LOGIT, 3, 15): 1.0}
    return [a, {}, b]


def _head_nodes(out, base, grid, cells, zero):
    """Nodes and initialisers of one head: base[c] everywhere, `cells` {(c, i, j): v} written over."""
    channels = len(base)
    nodes = [node("Expand", [f"{out}_base", f"{out}_shape"], [f"{out}_full"])]
    inits = [const(f"{out}_base", np.asarray(base, np.float32).reshape(1, channels, 1, 1)),
             const(f"{out}_shape", np.array([1, channels, *grid], np.int64))]
    last = f"{out}_full"
    if cells:
        keys = sorted(cells)
        nodes.append(node("ScatterND", [last, f"{out}_at", f"{out}_values"], [f"{out}_set"]))
        inits += [const(f"{out}_at", np.array([[0, *k] for k in keys], np.int64)),
                  const(f"{out}_values", np.array([cells[k] for k in keys], np.float32))]
        last = f"{out}_set"
    nodes.append(node("Add", [last, zero], [out]))
    return nodes, inits


def _rig(name, h, w, heads, extra=None):
    """heads: [(output name, per-channel base, (G, Q), cells)]; extra: (nodes, inits, output value)."""
    nodes = [node("ReduceMean", ["images"], ["mean"], keepdims=0), node("Mul", ["mean", "zero_f"], ["zero"])]
    inits = [const("zero_f", np.array(0, np.float32))]
    outputs = []
    for out, base, grid, cells in heads:
        n, i = _head_nodes(out, base, grid, cells, "zero")
        nodes += n
        inits += i
        outputs.append(value(out, FLOAT, [1, len(base), *grid]))
    if extra is not None:
        nodes += extra[0]
        inits += extra[1]
        outputs.append(extra[2])
    m = model(name, nodes, [value("images", FLOAT, [1, 3, h, w])], outputs, inits)
    outs = [tensor_meta(o.name, [d.dim_value for d in o.type.tensor_type.shape.dim], "none", "float32")
            for o in outputs]
    return m, meta([_input_meta(h, w)], outs)


def _protos():
    """protos = base[j] + gain[j] * rows[r] * cols[c]: j / 64 everywhere, 1 more in plane 0's square."""
    r0, c0, side = SEG_PROTO_SQUARE
    rows = np.zeros(SEG_PROTO, np.float32)
    rows[r0:r0 + side] = 1
    cols = np.zeros(SEG_PROTO, np.float32)
    cols[c0:c0 + side] = 1
    gain = np.zeros(32, np.float32)
    gain[0] = 1
    nodes = [node("Mul", ["p_gain", "p_rows"], ["p_gr"]), node("Mul", ["p_gr", "p_cols"], ["p_square"]),
             node("Add", ["p_square", "p_base"], ["p_sum"]), node("Add", ["p_sum", "zero"], ["protos"])]
    inits = [const("p_gain", gain.reshape(1, 32, 1, 1)), const("p_rows", rows.reshape(1, 1, SEG_PROTO, 1)),
             const("p_cols", cols.reshape(1, 1, 1, SEG_PROTO)),
             const("p_base", (np.arange(32, dtype=np.float32) / 64).reshape(1, 32, 1, 1))]
    return nodes, inits, value("protos", FLOAT, [1, 32, SEG_PROTO, SEG_PROTO])


def _seg_rig():
    base = np.zeros(SEG_CHANNELS, np.float32)
    base[SEG_CLASS0:SEG_COEF0] = BACKGROUND_LOGIT
    cells = _seg_cells()
    heads = [(f"head{g}", base, (g, g), c) for g, c in zip((80, 40, 20), cells)]
    return _rig("seg_rig", 640, 640, heads, _protos())


def _face(name, h, w):
    base = np.zeros(FACE_CHANNELS, np.float32)
    base[FACE_LOGIT] = BACKGROUND_LOGIT
    grids = [(h // s, w // s) for s in (8, 16, 32)]
    cells = _face_cells(grids[0][0] // 2)
    heads = [(f"head{g[0]}", base, g, c) for g, c in zip(grids, cells)]
    return _rig(name, h, w, heads)


def models():
    return [
        ("seg_rig", *_seg_rig()),
        ("face_rig", *_face("face_rig", 640, 640)),
        ("face_wide", *_face("face_wide", 384, 640)),
    ]
