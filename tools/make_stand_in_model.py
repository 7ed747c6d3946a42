#!/usr/bin/python3
"""Writes the stand-in ball-detection model (ONNX, opset 13).

Same tensor contract as a trained detector: input "input" float32 [1, 3, 512, 512]
(planar RGB, ImageNet-normalised), outputs "dets" float32 [1, 300, 4] (cx, cy, w, h as
fractions of the 512 canvas) and "labels" float32 [1, 300, 2] (logits; the last column is
the "no object" class).

What it finds: each bright object of the red plane (normalised value above 1.5, about 211/255)
on its own.
  1  The excess over the threshold, the excess times the pixel centre's x and y, and the
     bright-pixel mask are summed over 8 x 8 cells.
  2  A 3 x 3 average pool smooths the cell sums; a tiny ramp in the cell index breaks exact
     ties, so a flat object has one highest cell.
  3  Peaks are the cells with a bright pixel nearby whose value equals the 5 x 5 max pool
     around them; TopK keeps the 8 strongest (the 8 strongest of each row, then of those).
  4  Each peak looks at the 5 x 5 cells (40 pixels) around it, picked by a product with band
     matrices: its box is centred on the weighted centroid of the excess there, and its square
     side is the diameter of a disc of the window's bright-pixel count. Its logit is 4 x the
     mean excess of the bright pixels plus 0.05 x the square root of their count: positive
     for any bright pixel, higher for brighter and larger objects.
Queries 0-7 are those objects in descending logit (a missing object has logit -8 and a zero
box). Queries 8-10 are decoys that follow query 0 and score a little lower:
  8   the same box moved one pixel to the right (a near duplicate),
  9   an elongated box (3 x 0.6 of the side, aspect 5),
  10  a 3 x 3 pixel box.
Queries 11-299 are fixed background boxes with distinct negative logits in an order that is
not the index order, except that queries 21 and 33 share one value. The "no object" column
is the constant 3.0.

Objects closer than the window mix into one centroid; an object wider than about 32 pixels
is measured by the part of it inside its window. The graph uses only operators that ONNX
Runtime and ONNX Runtime Web (WASM and WebGPU) both run, and costs about as much as a few
passes over the red plane.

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
CELL = 8
GRID = SIDE // CELL
SMOOTH = 3  # cells of the smoothing pool
PEAK = 5  # cells of the max pool that picks the peaks
WINDOW = 5  # cells of the window that measures an object
OBJECTS = 8
BRIGHTNESS_GAIN = 4.0
SIZE_GAIN = 0.05
MISSING_LOGIT = -8.0
RAMP_STEP = 1e-5  # above the rounding step of the smoothed sums, far below real differences
DECOY_OFFSETS = [-0.5, -0.2, -0.3]  # logits of queries 8-10 relative to query 0
DECOYS = len(DECOY_OFFSETS)
BACKGROUND = QUERIES - OBJECTS - DECOYS
FIRST_BACKGROUND = OBJECTS + DECOYS
TIED = (21, 33)  # background queries that share one logit


def background_logits():
    rank = (np.arange(BACKGROUND) * 127) % BACKGROUND  # a permutation of 0..n-1, not index-ordered
    logits = (-3.0 - 0.01 * rank).astype(np.float32)
    logits[TIED[1] - FIRST_BACKGROUND] = logits[TIED[0] - FIRST_BACKGROUND]
    return logits


def background_boxes():
    rng = np.random.default_rng(7)
    centres = rng.uniform(0.1, 0.9, size=(BACKGROUND, 2))
    sizes = rng.uniform(0.02, 0.2, size=(BACKGROUND, 2))
    return np.concatenate([centres, sizes], axis=1).astype(np.float32)


def pixel_centres():
    """x of the pixel centres along a row, and y down a column, as fractions of the canvas."""
    centres = (np.arange(SIDE, dtype=np.float32) + 0.5) / SIDE
    return centres.reshape(1, 1, 1, SIDE), centres.reshape(1, 1, SIDE, 1)


def band():
    """[64, 64]: 1 where two cells are at most half a window apart; a row selects a window's cells."""
    i = np.arange(GRID)
    return (np.abs(i[:, np.newaxis] - i[np.newaxis, :]) <= WINDOW // 2).astype(np.float32)


def candidate_rows():
    """The grid row of each of the 8 x 64 candidates that the per-row TopK leaves."""
    return np.repeat(np.arange(GRID, dtype=np.int32), OBJECTS)


def tie_ramp():
    """c + 8 r differs between any two cells of one peak pool (5 x 5), so a plateau has one maximum."""
    rows, cols = np.mgrid[0:GRID, 0:GRID].astype(np.float32)
    return (RAMP_STEP * (cols + 8 * rows)).reshape(1, 1, GRID, GRID).astype(np.float32)


def const(name, value):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(value), name))


def node(op, inputs, outputs, **attrs):
    return helper.make_node(op, inputs, outputs, **attrs)


def pool(op, x, out, kh, kw):
    return node(op, [x], [out], kernel_shape=[kh, kw], pads=[kh // 2, kw // 2, kh // 2, kw // 2],
                **({"count_include_pad": 1} if op == "AveragePool" else {}))


def find_objects():
    """Nodes from "input" to obj_logits [8] and obj_boxes [8, 4], in descending logit."""
    f32, i64 = np.float32, np.int64
    xs, ys = pixel_centres()
    return [
        const("c_threshold", f32(THRESHOLD)),
        const("c_red", np.array([0], dtype=i64)),
        const("c_row_groups", np.array([1, 1, GRID, CELL, SIDE], dtype=i64)),
        const("c_column_groups", np.array([1, 1, SIDE, GRID, CELL], dtype=i64)),
        const("c_rows_of_cells", np.array([1, 1, GRID, GRID, CELL], dtype=i64)),
        const("c_columns_of_cells", np.array([1, 1, GRID, CELL, GRID], dtype=i64)),
        const("c_axis3", np.array([3], dtype=i64)),
        const("c_axis4", np.array([4], dtype=i64)),
        const("c_split4", np.array([1, 1, 1, 1], dtype=i64)),
        const("c_xs", xs),
        const("c_ys", ys),
        const("c_zero", f32(0.0)),
        const("c_none", f32(-1.0)),
        const("c_half_none", f32(-0.5)),
        const("c_ramp", tie_ramp()),
        const("c_grid", np.array([GRID, GRID], dtype=i64)),
        const("c_candidates", np.array([1, GRID * OBJECTS], dtype=i64)),
        const("c_sums_shape", np.array([4, GRID, GRID], dtype=i64)),
        const("c_band", band()),
        const("c_candidate_rows", candidate_rows()),
        const("c_window_sides", np.array([OBJECTS, GRID], dtype=i64)),
        const("c_candidate_bands", np.array([GRID * OBJECTS, GRID], dtype=i64)),
        const("c_axis2", np.array([2], dtype=i64)),
        const("c_objects", np.array([OBJECTS], dtype=i64)),
        const("c_eps", f32(1e-20)),
        const("c_disc", f32(1.128 / SIDE)),
        const("c_brightness_gain", f32(BRIGHTNESS_GAIN)),
        const("c_size_gain", f32(SIZE_GAIN)),
        const("c_missing", f32(MISSING_LOGIT)),
        const("c_box_rows", np.array([OBJECTS, 4], dtype=i64)),
        # the red plane [1, 1, 512, 512]: its excess over the threshold, and which pixels are bright
        node("Gather", ["input", "c_red"], ["red"], axis=1),
        node("Sub", ["red", "c_threshold"], ["over_raw"]),
        node("Relu", ["over_raw"], ["over"]),
        node("Greater", ["red", "c_threshold"], ["bright_mask"]),
        node("Cast", ["bright_mask"], ["bright"], to=TensorProto.FLOAT),
        # cell sums [1, 1, 64, 64] of the excess, of excess times x and y, of bright pixels:
        # first down each column of a cell row (or along each row of a cell column), then across
        node("Reshape", ["over", "c_row_groups"], ["over_row_groups"]),
        node("ReduceSum", ["over_row_groups", "c_axis3"], ["over_columns"], keepdims=0),  # [1, 1, 64, 512]
        node("Reshape", ["over", "c_column_groups"], ["over_column_groups"]),
        node("ReduceSum", ["over_column_groups", "c_axis4"], ["over_rows"], keepdims=0),  # [1, 1, 512, 64]
        node("Reshape", ["bright", "c_row_groups"], ["bright_row_groups"]),
        node("ReduceSum", ["bright_row_groups", "c_axis3"], ["bright_columns"], keepdims=0),
        node("Mul", ["over_columns", "c_xs"], ["over_columns_x"]),
        node("Mul", ["over_rows", "c_ys"], ["over_rows_y"]),
        node("Reshape", ["over_columns", "c_rows_of_cells"], ["w_parts"]),
        node("Reshape", ["over_columns_x", "c_rows_of_cells"], ["wx_parts"]),
        node("Reshape", ["over_rows_y", "c_columns_of_cells"], ["wy_parts"]),
        node("Reshape", ["bright_columns", "c_rows_of_cells"], ["count_parts"]),
        node("ReduceSum", ["w_parts", "c_axis4"], ["cell_w"], keepdims=0),
        node("ReduceSum", ["wx_parts", "c_axis4"], ["cell_wx"], keepdims=0),
        node("ReduceSum", ["wy_parts", "c_axis3"], ["cell_wy"], keepdims=0),
        node("ReduceSum", ["count_parts", "c_axis4"], ["cell_count"], keepdims=0),
        node("Concat", ["cell_w", "cell_wx", "cell_wy", "cell_count"], ["cell_sums"], axis=1),
        # peaks: smoothed, ties broken, equal to their max pool
        pool("AveragePool", "cell_w", "smooth", SMOOTH, SMOOTH),
        node("Greater", ["smooth", "c_zero"], ["lit"]),
        node("Add", ["smooth", "c_ramp"], ["smooth_ramped"]),
        node("Where", ["lit", "smooth_ramped", "c_none"], ["ranked"]),
        pool("MaxPool", "ranked", "ranked_row_max", 1, PEAK),  # the max is separable
        pool("MaxPool", "ranked_row_max", "ranked_max", PEAK, 1),
        node("Equal", ["ranked", "ranked_max"], ["is_peak"]),
        node("Where", ["is_peak", "ranked", "c_none"], ["peak_values"]),
        # the 8 strongest of each row, then of those: two small sorts rather than one of 4096 values
        node("Reshape", ["peak_values", "c_grid"], ["peak_rows_grid"]),
        node("TopK", ["peak_rows_grid", "c_objects"], ["row_top", "row_top_columns"], axis=-1, largest=1, sorted=1),
        node("Reshape", ["row_top", "c_candidates"], ["candidates"]),  # [1, 512]
        node("TopK", ["candidates", "c_objects"], ["peak_top", "peak_candidates"], axis=-1, largest=1, sorted=1),
        node("Greater", ["peak_top", "c_half_none"], ["found"]),  # [1, 8]
        # the window sums at each peak, [4, 8]: the band rows of its row and column pick the window's cells
        node("Gather", ["c_candidate_rows", "peak_candidates"], ["peak_rows"], axis=0),  # [1, 8]
        node("Gather", ["c_band", "peak_rows"], ["row_bands_3d"], axis=0),  # [1, 8, 64]
        node("Reshape", ["row_bands_3d", "c_window_sides"], ["row_bands"]),
        node("Gather", ["c_band", "row_top_columns"], ["candidate_bands_3d"], axis=0),  # [64, 8, 64]
        node("Reshape", ["candidate_bands_3d", "c_candidate_bands"], ["candidate_bands"]),
        node("Gather", ["candidate_bands", "peak_candidates"], ["column_bands"], axis=0),  # [1, 8, 64]
        node("Reshape", ["cell_sums", "c_sums_shape"], ["sums"]),  # [4, 64, 64]
        node("MatMul", ["row_bands", "sums"], ["window_rows"]),  # [4, 8, 64]: each peak's rows, summed
        node("Mul", ["window_rows", "column_bands"], ["window_cells"]),
        node("ReduceSum", ["window_cells", "c_axis2"], ["at_peaks"], keepdims=0),  # [4, 8]
        node("Split", ["at_peaks", "c_split4"], ["sum_w", "sum_wx", "sum_wy", "sum_count"], axis=0),
        node("Add", ["sum_w", "c_eps"], ["sum_w_safe"]),
        node("Div", ["sum_wx", "sum_w_safe"], ["obj_cx"]),
        node("Div", ["sum_wy", "sum_w_safe"], ["obj_cy"]),
        node("Sqrt", ["sum_count"], ["root_count"]),
        node("Mul", ["root_count", "c_disc"], ["obj_side"]),
        node("Concat", ["obj_cx", "obj_cy", "obj_side", "obj_side"], ["obj_boxes_found"], axis=0),
        node("Where", ["found", "obj_boxes_found", "c_zero"], ["obj_boxes_t"]),
        node("Transpose", ["obj_boxes_t"], ["obj_boxes_unsorted"], perm=[1, 0]),  # [8, 4]
        node("Add", ["sum_count", "c_eps"], ["sum_count_safe"]),
        node("Div", ["sum_w", "sum_count_safe"], ["mean_over"]),
        node("Mul", ["mean_over", "c_brightness_gain"], ["brightness_logit"]),
        node("Mul", ["root_count", "c_size_gain"], ["size_logit"]),
        node("Add", ["brightness_logit", "size_logit"], ["obj_logit_found"]),
        node("Where", ["found", "obj_logit_found", "c_missing"], ["obj_logit_unsorted"]),  # [1, 8]
        # descending logit; TopK keeps the lower index first among equals
        node("TopK", ["obj_logit_unsorted", "c_objects"], ["obj_logit_2d", "order"], axis=-1, largest=1, sorted=1),
        node("Reshape", ["obj_logit_2d", "c_objects"], ["obj_logits"]),
        node("Gather", ["obj_boxes_unsorted", "order"], ["obj_boxes_3d"], axis=0),  # [1, 8, 4]
        node("Reshape", ["obj_boxes_3d", "c_box_rows"], ["obj_boxes"]),
    ]


def add_decoys_and_background():
    """Nodes from obj_logits and obj_boxes to the outputs "labels" and "dets"."""
    f32, i64 = np.float32, np.int64
    return [
        const("c_first", np.array([0], dtype=i64)),
        const("c_decoy_logits", np.array(DECOY_OFFSETS, dtype=f32)),
        const("c_background_logits", background_logits()),
        const("c_background_boxes", background_boxes()),
        const("c_noobj", np.full((1, QUERIES, 1), 3.0, dtype=f32)),
        const("c_logit_shape", np.array([1, QUERIES, 1], dtype=i64)),
        const("c_box_shape", np.array([1, QUERIES, 4], dtype=i64)),
        # decoy box = lead box x scale + offset: the twin, the elongated box, the tiny box
        const("c_decoy_scales", np.array([[1, 1, 1, 1], [1, 1, 3.0, 0.6], [1, 1, 0, 0]], dtype=f32)),
        const("c_decoy_offsets", np.array([[1.0 / SIDE, 0, 0, 0], [0, 0, 0, 0], [0, 0, 3.0 / SIDE, 3.0 / SIDE]],
                                          dtype=f32)),
        node("Gather", ["obj_logits", "c_first"], ["lead_logit"], axis=0),
        node("Gather", ["obj_boxes", "c_first"], ["lead_box"], axis=0),  # [1, 4]
        node("Add", ["c_decoy_logits", "lead_logit"], ["decoy_logits"]),
        node("Concat", ["obj_logits", "decoy_logits", "c_background_logits"], ["class_logits_flat"], axis=0),
        node("Reshape", ["class_logits_flat", "c_logit_shape"], ["class_logits"]),
        node("Concat", ["class_logits", "c_noobj"], ["labels"], axis=2),
        node("Mul", ["lead_box", "c_decoy_scales"], ["decoy_scaled"]),
        node("Add", ["decoy_scaled", "c_decoy_offsets"], ["decoy_boxes"]),  # [3, 4]
        node("Concat", ["obj_boxes", "decoy_boxes", "c_background_boxes"], ["boxes_flat"], axis=0),
        node("Reshape", ["boxes_flat", "c_box_shape"], ["dets"]),
    ]


def build():
    graph = helper.make_graph(
        find_objects() + add_decoys_and_background(),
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
    onnx.checker.check_model(model, full_check=True)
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
