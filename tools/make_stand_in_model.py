#!/usr/bin/python3
"""Writes the stand-in ball-detection model (ONNX, opset 13).

Same tensor contract as a trained detector: input "input" float32 [1, 3, 512, 512]
(planar RGB, ImageNet-normalised), outputs "dets" float32 [1, 300, 4] (cx, cy, w, h as
fractions of the 512 canvas) and "labels" float32 [1, 300, 2] (logits; the last column is
the "no object" class).

What it finds: the bright pixels of the red plane (normalised value above 1.5, about 211/255).
Query 0 is a square box on their weighted centroid whose side is the diameter of a disc of the
same pixel count; its logit is 4 * (max red - 1.5), so it is positive exactly when a bright
pixel exists. Queries 1-3 are decoys that follow the ball and score a little lower:
  1  the same box moved one pixel to the right (a near duplicate),
  2  an elongated box (3 x 0.6 of the side, aspect 5),
  3  a 3 x 3 pixel box.
Queries 4-299 are fixed background boxes with distinct negative logits in an order that is
not the index order, except that queries 9 and 21 share one value. The "no object" column is
the constant 3.0.

Usage: make_stand_in_model.py OUTPUT.onnx
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 512
QUERIES = 300
THRESHOLD = 1.5
DECOY_OFFSETS = [0.0, -0.5, -0.2, -0.3]  # logit of queries 0-3 relative to the ball logit


def background_logits():
    n = QUERIES - 4
    rank = (np.arange(n) * 127) % n  # a permutation of 0..n-1, not index-ordered
    logits = (-3.0 - 0.01 * rank).astype(np.float32)
    logits[21 - 4] = logits[9 - 4]  # one tie
    return logits


def background_boxes():
    rng = np.random.default_rng(7)
    n = QUERIES - 4
    centres = rng.uniform(0.1, 0.9, size=(n, 2))
    sizes = rng.uniform(0.02, 0.2, size=(n, 2))
    return np.concatenate([centres, sizes], axis=1).astype(np.float32)


def const(name, value):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(value), name))


def build():
    f32 = np.float32
    nodes = [
        const("c_threshold", f32(THRESHOLD)),
        const("c_gain", f32(4.0)),
        const("c_eps", f32(1e-6)),
        const("c_zero_idx", np.array(0, dtype=np.int64)),
        const("c_xs", ((np.arange(SIDE, dtype=f32) + 0.5) / SIDE).reshape(1, 1, SIDE)),
        const("c_ys", ((np.arange(SIDE, dtype=f32) + 0.5) / SIDE).reshape(1, SIDE, 1)),
        const("c_disc", f32(1.128 / SIDE)),
        const("c_shape1", np.array([1], dtype=np.int64)),
        const("c_row", np.array([1, 4], dtype=np.int64)),
        const("c_decoy_logits", np.array(DECOY_OFFSETS, dtype=f32)),
        const("c_background_logits", background_logits()),
        const("c_background_boxes", background_boxes()),
        const("c_noobj", np.full((1, QUERIES, 1), 3.0, dtype=f32)),
        const("c_logit_shape", np.array([1, QUERIES, 1], dtype=np.int64)),
        const("c_box_shape", np.array([1, QUERIES, 4], dtype=np.int64)),
        const("c_shift", np.array([1.0 / SIDE, 0, 0, 0], dtype=f32)),
        const("c_stretch", np.array([1, 1, 3.0, 0.6], dtype=f32)),
        const("c_keep_centre", np.array([1, 1, 0, 0], dtype=f32)),
        const("c_tiny", np.array([0, 0, 3.0 / SIDE, 3.0 / SIDE], dtype=f32)),
        # red plane [1, 512, 512]
        helper.make_node("Gather", ["input", "c_zero_idx"], ["red"], axis=1),
        helper.make_node("Sub", ["red", "c_threshold"], ["over"]),
        helper.make_node("Relu", ["over"], ["weight"]),
        helper.make_node("Greater", ["red", "c_threshold"], ["bright_mask"]),
        helper.make_node("Cast", ["bright_mask"], ["bright"], to=TensorProto.FLOAT),
        helper.make_node("ReduceSum", ["bright"], ["count"], keepdims=0),
        helper.make_node("ReduceSum", ["weight"], ["weight_sum_raw"], keepdims=0),
        helper.make_node("Add", ["weight_sum_raw", "c_eps"], ["weight_sum"]),
        helper.make_node("Mul", ["weight", "c_xs"], ["wx"]),
        helper.make_node("ReduceSum", ["wx"], ["wx_sum"], keepdims=0),
        helper.make_node("Div", ["wx_sum", "weight_sum"], ["cx"]),
        helper.make_node("Mul", ["weight", "c_ys"], ["wy"]),
        helper.make_node("ReduceSum", ["wy"], ["wy_sum"], keepdims=0),
        helper.make_node("Div", ["wy_sum", "weight_sum"], ["cy"]),
        helper.make_node("Sqrt", ["count"], ["root"]),
        helper.make_node("Mul", ["root", "c_disc"], ["side"]),
        helper.make_node("ReduceMax", ["red"], ["peak"], keepdims=0),
        helper.make_node("Sub", ["peak", "c_threshold"], ["peak_over"]),
        helper.make_node("Mul", ["peak_over", "c_gain"], ["ball_logit"]),
        # logits of the four ball queries, then the background
        helper.make_node("Add", ["c_decoy_logits", "ball_logit"], ["ball_logits"]),
        helper.make_node("Concat", ["ball_logits", "c_background_logits"], ["class_logits_flat"], axis=0),
        helper.make_node("Reshape", ["class_logits_flat", "c_logit_shape"], ["class_logits"]),
        helper.make_node("Concat", ["class_logits", "c_noobj"], ["labels"], axis=2),
        # boxes
        helper.make_node("Reshape", ["cx", "c_shape1"], ["cx1"]),
        helper.make_node("Reshape", ["cy", "c_shape1"], ["cy1"]),
        helper.make_node("Reshape", ["side", "c_shape1"], ["side1"]),
        helper.make_node("Concat", ["cx1", "cy1", "side1", "side1"], ["box0"], axis=0),
        helper.make_node("Add", ["box0", "c_shift"], ["box1"]),
        helper.make_node("Mul", ["box0", "c_stretch"], ["box2"]),
        helper.make_node("Mul", ["box0", "c_keep_centre"], ["centre_only"]),
        helper.make_node("Add", ["centre_only", "c_tiny"], ["box3"]),
    ]
    for i in range(4):
        nodes.append(helper.make_node("Reshape", [f"box{i}", "c_row"], [f"row{i}"]))
    nodes += [
        helper.make_node("Concat", ["row0", "row1", "row2", "row3", "c_background_boxes"], ["boxes_flat"], axis=0),
        helper.make_node("Reshape", ["boxes_flat", "c_box_shape"], ["dets"]),
    ]
    graph = helper.make_graph(
        nodes,
        "velmora-rally-stand-in",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [
            helper.make_tensor_value_info("dets", TensorProto.FLOAT, [1, QUERIES, 4]),
            helper.make_tensor_value_info("labels", TensorProto.FLOAT, [1, QUERIES, 2]),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="velmora-tools")
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_stand_in_model.py OUTPUT.onnx")
    out = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    onnx.save(build(), tmp)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
