#!/usr/bin/python3
"""Writes the benchmarks' cost model (ONNX, opset 17): the stand-in's answers at the compute of a
trained transformer ball detector.

Same tensor contract as the bundled model: input "input" float32 [1, 3, 512, 512], outputs
"dets" [1, 300, 4] and "labels" [1, 300, 2].

The heavy path has random weights (fixed seed) and the shape of a detector of about 30 million
parameters: a bottleneck-residual convolutional backbone (3, 4, 6, 3 blocks; strides 4 to 32),
its stride-16 and stride-32 maps projected to 256 channels, three encoder attention layers
(two over the 256 stride-32 tokens, one over the 1024 stride-16 tokens) and three decoder layers
of 300 queries (self-attention, cross-attention to the 1280 memory tokens, feed-forward), then
a class head and a box head per query. About 51 GFLOPs per inference.

The outputs are the stand-in's (tools/make_stand_in_model.py: a bright ball on a darker scene),
with the heavy path's logits and boxes added at 1e-3 and 1e-4 of their size: every node feeds
an output, so the runtime computes all of it, and the detections still follow the ball, so that
idle sampling sees rallies and pauses as a trained detector would.

Next to OUTPUT.onnx it writes OUTPUT.json: {"parameters": N, "gflops": G} of the heavy path.

Usage: make_cost_model.py OUTPUT.onnx [--tiny]
  --tiny  the same graph with an eighth of the channels and one block per stage (for smoke runs)
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_stand_in_model  # noqa: E402

SIDE = 512
QUERIES = 300
HEADS = 8


class Graph:
    """Nodes and initializers with generated names, counting parameters and multiply-adds."""

    def __init__(self, seed, width_div=1):
        self.rng = np.random.default_rng(seed)
        self.nodes = []
        self.inits = []
        self.params = 0
        self.macs = 0
        self.n = 0
        self.div = width_div

    def name(self, kind):
        self.n += 1
        return f"cost/{kind}{self.n}"

    def weight(self, shape, std, count=True):
        value = (self.rng.standard_normal(shape, dtype=np.float32) * np.float32(std)).astype(np.float32)
        return self.tensor(value, count)

    def tensor(self, value, count=True):
        name = self.name("w")
        self.inits.append(numpy_helper.from_array(np.asarray(value), name))
        if count:
            self.params += int(np.asarray(value).size)
        return name

    def node(self, op, inputs, **attrs):
        out = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def ch(self, c):
        return max(8, c // self.div)

    # --- convolutional part: tensors are (name, channels, side) ---

    def conv(self, x, cout, k, stride=1, gain=1.0, relu=True):
        name, cin, side = x
        out_side = (side + 2 * (k // 2) - k) // stride + 1
        w = self.weight((cout, cin, k, k), gain * np.sqrt(2.0 / (cin * k * k)))
        b = self.tensor(np.zeros(cout, dtype=np.float32))
        y = self.node("Conv", [name, w, b], kernel_shape=[k, k], strides=[stride, stride], pads=[k // 2] * 4)
        self.macs += cout * cin * k * k * out_side * out_side
        if relu:
            y = self.node("Relu", [y])
        return (y, cout, out_side)

    def bottleneck(self, x, mid, out, stride):
        a = self.conv(x, mid, 1)
        a = self.conv(a, mid, 3, stride)
        # The branch starts small, so that the sum of many blocks stays near unit scale.
        a = self.conv(a, out, 1, gain=0.2, relu=False)
        shortcut = x if (stride == 1 and x[1] == out) else self.conv(x, out, 1, stride, relu=False)
        return (self.node("Relu", [self.node("Add", [a[0], shortcut[0]])]), out, a[2])

    def stage(self, x, blocks, mid, out, stride):
        for i in range(blocks):
            x = self.bottleneck(x, self.ch(mid), self.ch(out), stride if i == 0 else 1)
        return x

    # --- attention part: tensors are [1, L, d] names with their L ---

    def linear(self, x, rows, cin, cout):
        w = self.weight((cin, cout), 1.0 / np.sqrt(cin))
        b = self.tensor(np.zeros(cout, dtype=np.float32))
        self.macs += rows * cin * cout
        return self.node("Add", [self.node("MatMul", [x, w]), b])

    def layer_norm(self, x, d):
        scale = self.tensor(np.ones(d, dtype=np.float32))
        bias = self.tensor(np.zeros(d, dtype=np.float32))
        return self.node("LayerNormalization", [x, scale, bias], axis=-1, epsilon=1e-5)

    def heads_of(self, x, length, d, last):
        shape = self.tensor(np.array([1, length, HEADS, d // HEADS], dtype=np.int64), count=False)
        perm = [0, 2, 3, 1] if last else [0, 2, 1, 3]
        return self.node("Transpose", [self.node("Reshape", [x, shape])], perm=perm)

    def attention(self, q_in, k_in, v_in, lq, lk, d):
        q = self.heads_of(self.linear(q_in, lq, d, d), lq, d, last=False)  # [1, h, lq, dh]
        k = self.heads_of(self.linear(k_in, lk, d, d), lk, d, last=True)   # [1, h, dh, lk]
        v = self.heads_of(self.linear(v_in, lk, d, d), lk, d, last=False)  # [1, h, lk, dh]
        scale = self.tensor(np.array(1.0 / np.sqrt(d // HEADS), dtype=np.float32), count=False)
        scores = self.node("Softmax", [self.node("Mul", [self.node("MatMul", [q, k]), scale])], axis=-1)
        mixed = self.node("Transpose", [self.node("MatMul", [scores, v])], perm=[0, 2, 1, 3])
        self.macs += 2 * lq * lk * d
        shape = self.tensor(np.array([1, lq, d], dtype=np.int64), count=False)
        return self.linear(self.node("Reshape", [mixed, shape]), lq, d, d)

    def feed_forward(self, x, length, d, hidden):
        h = self.node("Relu", [self.linear(x, length, d, hidden)])
        return self.linear(h, length, hidden, d)

    def encoder_layer(self, x, pos, length, d):
        qk = self.node("Add", [x, pos])
        x = self.layer_norm(self.node("Add", [x, self.attention(qk, qk, x, length, length, d)]), d)
        return self.layer_norm(self.node("Add", [x, self.feed_forward(x, length, d, 4 * d)]), d)

    def decoder_layer(self, q, qpos, memory, mpos, lm, d):
        qk = self.node("Add", [q, qpos])
        q = self.layer_norm(self.node("Add", [q, self.attention(qk, qk, q, QUERIES, QUERIES, d)]), d)
        cross = self.attention(self.node("Add", [q, qpos]), mpos, memory, QUERIES, lm, d)
        q = self.layer_norm(self.node("Add", [q, cross]), d)
        return self.layer_norm(self.node("Add", [q, self.feed_forward(q, QUERIES, d, 4 * d)]), d)

    def tokens(self, x, d):
        """A [1, d, s, s] map as [1, s*s, d] tokens, with a learned position embedding."""
        name, _, side = x
        length = side * side
        shape = self.tensor(np.array([1, d, length], dtype=np.int64), count=False)
        t = self.node("Transpose", [self.node("Reshape", [name, shape])], perm=[0, 2, 1])
        return t, self.weight((1, length, d), 0.1), length


def heavy_path(g, image, tiny):
    d = g.ch(256)
    blocks = [1, 1, 1, 1] if tiny else [3, 4, 6, 3]
    x = g.conv((image, 3, SIDE), g.ch(64), 7, 2)
    x = (g.node("MaxPool", [x[0]], kernel_shape=[3, 3], strides=[2, 2], pads=[1, 1, 1, 1]), x[1], x[2] // 2)
    x = g.stage(x, blocks[0], 64, 256, 1)
    x = g.stage(x, blocks[1], 128, 512, 2)
    c4 = g.stage(x, blocks[2], 256, 1024, 2)
    c5 = g.stage(c4, blocks[3], 512, 2048, 2)

    t5, p5, l5 = g.tokens(g.conv(c5, d, 1, relu=False), d)
    for _ in range(1 if tiny else 2):
        t5 = g.encoder_layer(t5, p5, l5, d)
    t4, p4, l4 = g.tokens(g.conv(c4, d, 1, relu=False), d)
    t4 = g.encoder_layer(t4, p4, l4, d)
    memory = g.node("Concat", [t4, t5], axis=1)
    mpos = g.node("Add", [memory, g.node("Concat", [p4, p5], axis=1)])

    q = g.weight((1, QUERIES, d), 1.0)
    qpos = g.weight((1, QUERIES, d), 0.1)
    for _ in range(1 if tiny else 3):
        q = g.decoder_layer(q, qpos, memory, mpos, l4 + l5, d)

    logits = g.linear(g.node("Relu", [g.linear(q, QUERIES, d, d)]), QUERIES, d, 2)
    b = g.node("Relu", [g.linear(q, QUERIES, d, d)])
    b = g.node("Relu", [g.linear(b, QUERIES, d, d)])
    boxes = g.node("Sigmoid", [g.linear(b, QUERIES, d, 4)])
    return logits, boxes


def build(tiny=False):
    stand_in = make_stand_in_model.build().graph
    nodes = []
    for node in stand_in.node:  # the stand-in's answers, renamed so that the sums below are the outputs
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        for i, out in enumerate(copy.output):
            if out in ("dets", "labels"):
                copy.output[i] = "stand_in_" + out
        nodes.append(copy)

    g = Graph(seed=30, width_div=8 if tiny else 1)
    logits, boxes = heavy_path(g, "input", tiny)
    small_logits = g.node("Mul", [g.node("Tanh", [logits]), g.tensor(np.float32(1e-3), count=False)])
    small_boxes = g.node("Mul", [g.node("Sub", [boxes, g.tensor(np.float32(0.5), count=False)]),
                                 g.tensor(np.float32(1e-4), count=False)])
    g.nodes.append(helper.make_node("Add", ["stand_in_labels", small_logits], ["labels"]))
    g.nodes.append(helper.make_node("Add", ["stand_in_dets", small_boxes], ["dets"]))

    graph = helper.make_graph(
        nodes + g.nodes,
        "velmora-cost-model",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [
            helper.make_tensor_value_info("dets", TensorProto.FLOAT, [1, QUERIES, 4]),
            helper.make_tensor_value_info("labels", TensorProto.FLOAT, [1, QUERIES, 2]),
        ],
        initializer=g.inits,
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="velmora-tools")
    model.ir_version = 8
    onnx.checker.check_model(model, full_check=True)
    return model, {"parameters": g.params, "gflops": round(2 * g.macs / 1e9, 1)}


def main():
    args = sys.argv[1:]
    tiny = "--tiny" in args
    args = [a for a in args if a != "--tiny"]
    if len(args) != 1:
        sys.exit("usage: make_cost_model.py OUTPUT.onnx [--tiny]")
    out = args[0]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    model, facts = build(tiny)
    tmp = out + ".tmp"
    onnx.save(model, tmp)
    info = os.path.splitext(out)[0] + ".json"
    with open(info + ".tmp", "w") as f:
        json.dump(facts, f)
    os.replace(info + ".tmp", info)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
