"""Helpers for the test model modules (models_*.py): graphs, tensors and metadata entries."""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8

FLOAT = TensorProto.FLOAT
FLOAT16 = TensorProto.FLOAT16
UINT8 = TensorProto.UINT8
INT8 = TensorProto.INT8
INT64 = TensorProto.INT64


def value(name, elem_type, shape):
    """A graph input or output; None or a string in `shape` is a dynamic dimension."""
    return helper.make_tensor_value_info(name, elem_type, shape)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def node(op, inputs, outputs, **attrs):
    return helper.make_node(op, inputs, outputs, **attrs)


def model(name, nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, name, inputs, outputs, list(initializers))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="kavra-tests")
    m.ir_version = IR_VERSION
    return m


def tensor_meta(name=None, shape=None, layout="none", data_type="float32", fmt="", **extra):
    """One metadata entry; `extra` takes mean, std, scale and zero_point."""
    entry = {}
    if name is not None:
        entry["name"] = name
    if shape is not None:
        entry["shape"] = list(shape)
    entry["layout"] = layout
    entry["data_type"] = data_type
    entry["format"] = fmt
    entry.update(extra)
    return entry


def meta(inputs, outputs):
    return {"inputs": list(inputs), "outputs": list(outputs)}
