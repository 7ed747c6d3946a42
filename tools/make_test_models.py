#!/usr/bin/python3
"""Writes small models with unusual outputs, for the failure paths of the model runner.

Each model takes a float32 [1, 3, 512, 512] input (unused) and answers constant outputs:
  v_rank2     [300, 4] and [300, 2]
  v_batch2    [2, 300, 4] and [2, 300, 2]
  v_w1        [1, 300, 4] and [1, 300, 1]
  v_short     [1, 300, 4] and [1, 299, 2]
  v_three     [1, 300, 4], [1, 300, 2] and [1, 300, 7]
  v_order     "labels" [1, 300, 2] first, then "dets"; input named "images"
  v_int       an int64 [1, 2] output first, then [1, 300, 4] and [1, 300, 2]
  v_q4        [1, 4, 4] and [1, 4, 2]
  v_w4logits  [1, 300, 4] only, twice (both are box-shaped)
  v_noinput   no graph input at all
Logit column 0 of query q is -1 - q/100 (so scores fall with the index); boxes are 0.5.

Usage: make_test_models.py OUTPUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def logits(rows, width, batch=1, rank3=True):
    v = np.full((batch, rows, width), 3.0, dtype=np.float32)
    v[:, :, 0] = -1.0 - np.arange(rows, dtype=np.float32) / 100.0
    return v if rank3 else v[0]


def boxes(rows, batch=1, rank3=True):
    v = np.full((batch, rows, 4), 0.5, dtype=np.float32)
    return v if rank3 else v[0]


def model(outputs, input_name="input", with_input=True):
    nodes, infos = [], []
    for name, value in outputs:
        nodes.append(helper.make_node("Constant", [], [name], value=numpy_helper.from_array(value, name)))
        dtype = TensorProto.INT64 if value.dtype == np.int64 else TensorProto.FLOAT
        infos.append(helper.make_tensor_value_info(name, dtype, list(value.shape)))
    inputs = [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, 512, 512])] if with_input else []
    graph = helper.make_graph(nodes, "velmora-test-model", inputs, infos)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="velmora-tools")
    m.ir_version = 7
    onnx.checker.check_model(m)
    return m


MODELS = {
    "v_rank2": lambda: model([("dets", boxes(300, rank3=False)), ("labels", logits(300, 2, rank3=False))]),
    "v_batch2": lambda: model([("dets", boxes(300, batch=2)), ("labels", logits(300, 2, batch=2))]),
    "v_w1": lambda: model([("dets", boxes(300)), ("labels", logits(300, 1))]),
    "v_short": lambda: model([("dets", boxes(300)), ("labels", logits(299, 2))]),
    "v_three": lambda: model([("dets", boxes(300)), ("labels", logits(300, 2)), ("extra", logits(300, 7))]),
    "v_order": lambda: model([("labels", logits(300, 2)), ("dets", boxes(300))], input_name="images"),
    "v_int": lambda: model([("count", np.array([[1, 2]], dtype=np.int64)), ("dets", boxes(300)),
                            ("labels", logits(300, 2))]),
    "v_q4": lambda: model([("dets", boxes(4)), ("labels", logits(4, 2))]),
    "v_w4logits": lambda: model([("dets", boxes(300)), ("labels", logits(300, 4))]),
    "v_noinput": lambda: model([("dets", boxes(300)), ("labels", logits(300, 2))], with_input=False),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in MODELS.items():
        onnx.save(make(), os.path.join(out, name + ".onnx"))


if __name__ == "__main__":
    main()
