"""Writes the tiny detection and recognition models the recogniser tests run.

det.onnx        [1,3,H,W] -> [1,1,H,W]: minus the channel mean, so dark pixels
                (normalised below zero) score above the threshold.
det_rank3.onnx  the same without the channel axis: an output of three dimensions.
rec.onnx        [1,3,48,W] -> [1,W,3]: per column, class 0 (blank) scores the
                column's mean, class 1 its negation, class 2 always -10; so a
                dark column reads as class 1 and a light one as the blank.

Usage: tiny_models.py <output directory>
"""
import os
import sys

from onnx import TensorProto, helper, save

OPSET = [helper.make_operatorsetid("", 13)]


def det(path, keepdims):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, "h", "w"])
    shape = [1, 1, "h", "w"] if keepdims else [1, "h", "w"]
    y = helper.make_tensor_value_info("map", TensorProto.FLOAT, shape)
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=keepdims),
        helper.make_node("Neg", ["mean"], ["map"]),
    ]
    graph = helper.make_graph(nodes, "det", [x], [y])
    save(helper.make_model(graph, opset_imports=OPSET), path)


def rec(path):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, 48, "w"])
    y = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, "w", 3])
    consts = [
        helper.make_tensor("zero", TensorProto.FLOAT, [], [0.0]),
        helper.make_tensor("ten", TensorProto.FLOAT, [], [10.0]),
        helper.make_tensor("last", TensorProto.INT64, [1], [2]),
    ]
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["v"], axes=[1, 2], keepdims=0),
        helper.make_node("Neg", ["v"], ["nv"]),
        helper.make_node("Mul", ["v", "zero"], ["z"]),
        helper.make_node("Sub", ["z", "ten"], ["low"]),
        helper.make_node("Unsqueeze", ["v", "last"], ["c0"]),
        helper.make_node("Unsqueeze", ["nv", "last"], ["c1"]),
        helper.make_node("Unsqueeze", ["low", "last"], ["c2"]),
        helper.make_node("Concat", ["c0", "c1", "c2"], ["scores"], axis=2),
    ]
    graph = helper.make_graph(nodes, "rec", [x], [y], initializer=consts)
    save(helper.make_model(graph, opset_imports=OPSET), path)


if __name__ == "__main__":
    out = sys.argv[1]
    det(os.path.join(out, "det.onnx"), 1)
    det(os.path.join(out, "det_rank3.onnx"), 0)
    rec(os.path.join(out, "rec.onnx"))
