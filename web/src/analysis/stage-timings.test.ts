import { describe, it, expect } from "vitest";
import { StageTimingAggregator, STAGE_TIMING_KEYS, STAGE_TIMING_LABELS, type StageTimings } from "./stage-timings";

function feed(aggregator: StageTimingAggregator, frames: StageTimings[], first = 0) {
  return frames.map((timings, i) => aggregator.addFrame(first + i, timings));
}

describe("StageTimingAggregator", () => {
  it("has the eleven stages in order, each with its label", () => {
    expect(STAGE_TIMING_KEYS.map((key) => STAGE_TIMING_LABELS[key])).toEqual([
      "frame wait (decode/seek)",
      "preprocess full",
      "inference full",
      "decode full",
      "preprocess crop",
      "inference crop",
      "decode crop",
      "preview",
      "delivery",
      "main-thread post",
      "total per frame",
    ]);
  });

  it("formats a block exactly, counting a stage only in the frames that have it", () => {
    const aggregator = new StageTimingAggregator(15, 4);
    const answers = feed(aggregator, [
      { frameWait: 2, runFull: 10, post: 0.5, total: 50 },
      { frameWait: 4, runFull: 12, preCrop: 3.25, post: 0.5, total: 50 },
      { frameWait: 6, runFull: 14, post: 0.5, total: 40 },
      { frameWait: 8, runFull: 16, post: 0.5, total: 60 },
    ]);
    expect(answers.slice(0, 3)).toEqual([null, null, null]);
    expect(answers[3]).toEqual([
      "[TIMING] frames 0-3: 4 frames, 20.00 fps, 0.2s for 0.3s of video (ratio 0.75x)",
      "[TIMING]   frame wait (decode/seek)   avg 5.0ms  p90 8.0ms",
      "[TIMING]   inference full             avg 13.0ms  p90 16.0ms",
      "[TIMING]   preprocess crop            avg 3.3ms  p90 3.3ms",
      "[TIMING]   main-thread post           avg 0.5ms  p90 0.5ms",
      "[TIMING]   total per frame            avg 50.0ms  p90 60.0ms",
    ]);
  });

  it("answers a block on the 1000th frame and starts the next with the 1001st frame's index", () => {
    const aggregator = new StageTimingAggregator(15);
    const frames = Array.from({ length: 2000 }, () => ({ total: 10 }));
    const answers = feed(aggregator, frames, 5);
    const blocks = answers.flatMap((lines, i) => (lines ? [[i, lines[0]]] : []));
    expect(blocks).toEqual([
      [999, "[TIMING] frames 5-1004: 1000 frames, 100.00 fps, 10.0s for 66.7s of video (ratio 0.15x)"],
      [1999, "[TIMING] frames 1005-2004: 1000 frames, 100.00 fps, 10.0s for 66.7s of video (ratio 0.15x)"],
    ]);
    expect(aggregator.summary()[0]).toBe("[TIMING] whole run: 2000 frames, 100.00 fps, 20.0s for 133.3s of video (ratio 0.15x)");
  });

  it.each([
    { name: "1 to 10", values: [3, 10, 1, 7, 2, 9, 4, 8, 6, 5], p90: "10.0" },
    { name: "1 to 20", values: [20, 2, 19, 11, 3, 18, 9, 1, 10, 4, 17, 5, 16, 6, 15, 7, 14, 8, 13, 12], p90: "19.0" },
    { name: "one value", values: [4], p90: "4.0" },
  ])("takes p90 of $name from the numerically sorted values", ({ values, p90 }) => {
    const aggregator = new StageTimingAggregator(15);
    feed(
      aggregator,
      values.map((v) => ({ runFull: v })),
    );
    expect(aggregator.summary()[1]).toMatch(new RegExp(` p90 ${p90.replace(".", "\\.")}ms$`));
  });

  it("reports 0 fps and ratio 0 without total times", () => {
    const aggregator = new StageTimingAggregator(15);
    feed(aggregator, [{ runFull: 5 }, { runFull: 7 }]);
    expect(aggregator.summary()).toEqual([
      "[TIMING] whole run: 2 frames, 0.00 fps, 0.0s for 0.1s of video (ratio 0.00x)",
      "[TIMING]   inference full             avg 6.0ms  p90 7.0ms",
    ]);
  });

  it("answers no frames before any frame", () => {
    expect(new StageTimingAggregator(15).summary()).toEqual(["[TIMING] whole run: no frames"]);
  });

  it("ignores absent and non-numeric values, and prints delivery only when measured", () => {
    const aggregator = new StageTimingAggregator(15);
    feed(aggregator, [{ runFull: 5, delivery: null, total: 100 }, { runFull: Number.NaN, total: 100 }, {}]);
    expect(aggregator.summary()).toEqual([
      "[TIMING] whole run: 3 frames, 15.00 fps, 0.2s for 0.2s of video (ratio 1.00x)",
      "[TIMING]   inference full             avg 5.0ms  p90 5.0ms",
      "[TIMING]   total per frame            avg 100.0ms  p90 100.0ms",
    ]);
    feed(aggregator, [{ delivery: 1.5 }], 3);
    expect(aggregator.summary()).toContain("[TIMING]   delivery                   avg 1.5ms  p90 1.5ms");
  });
});
