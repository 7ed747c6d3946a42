import { describe, expect, it } from "vitest";
import type { FrameOutput } from "@/analysis/types";
import { ResultBatcher } from "./result-batcher";

const frame = (frameIdx: number): FrameOutput => ({
  frameIdx,
  timestamp: frameIdx / 15,
  detections: [],
  timings: { frameWait: 0 },
  log: "",
});

/** Emits frames at the given clock times; answers the posted batches as frame index lists. */
function batches(emitTimes: number[], endAt?: number): number[][] {
  let clock = 0;
  const posts: number[][] = [];
  const b = new ResultBatcher(
    (frames) => posts.push(frames.map((f) => f.frameIdx)),
    () => clock,
  );
  emitTimes.forEach((t, i) => {
    clock = t;
    b.emit(frame(i));
  });
  if (endAt !== undefined) {
    clock = endAt;
    b.flush();
  }
  return posts;
}

describe("ResultBatcher", () => {
  it("posts once eight frames wait", () => {
    expect(batches(Array(10).fill(10))).toEqual([[0, 1, 2, 3, 4, 5, 6, 7]]);
  });

  it("posts what waits once 100 ms passed since the previous post, at the next emitted frame", () => {
    expect(batches([10, 50, 99.9, 100, 150, 210])).toEqual([
      [0, 1, 2, 3],
      [4, 5],
    ]);
  });

  it("counts the first interval from the run's start", () => {
    expect(batches([120, 130])).toEqual([[0]]);
  });

  it("holds a short run's frames until the forced flush, which posts nothing more when nothing waits", () => {
    expect(batches([1, 2, 3, 4, 5], 10_000)).toEqual([[0, 1, 2, 3, 4]]);
    expect(batches(Array(8).fill(1), 10_000)).toEqual([[0, 1, 2, 3, 4, 5, 6, 7]]);
  });

  it("drops what waits", () => {
    let clock = 0;
    const posts: FrameOutput[][] = [];
    const b = new ResultBatcher(
      (frames) => posts.push(frames),
      () => clock,
    );
    b.emit(frame(0));
    b.drop();
    clock = 500;
    b.flush();
    expect(posts).toEqual([]);
  });
});
