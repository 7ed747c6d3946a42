import { describe, expect, it } from "vitest";
import { editTargets, setIntervalEnd, setIntervalStart } from "./interval-targets";
import type { Interval } from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });
// Gaps 0-2, 4-6 (none: touching), 6-10, 12-20 (duration 20).
const list = [iv(2, 4), iv(4, 6), iv(10, 12)];
const duration = 20;

describe("editTargets", () => {
  it.each<[string, number, number, [number, number, boolean, boolean]]>([
    // name, playhead, single selection, [start target, end target, can start, can end]
    ["inside an interval: both act on it", 11, -1, [2, 2, true, true]],
    ["inside, 0.1 s before its end: start still allowed", 11.9, -1, [2, 2, true, true]],
    ["inside, closer than 0.1 s to its end: start refused", 11.95, -1, [2, 2, false, true]],
    ["inside, closer than 0.1 s to its start: end refused", 10.05, -1, [2, 2, true, false]],
    ["gap: next interval's start and previous interval's end", 8, -1, [2, 1, true, true]],
    ["gap before the first interval: no previous", 1, -1, [0, -1, true, false]],
    ["gap after the last interval: no next", 15, -1, [-1, 2, false, true]],
    ["selected interval while inside another: acts on the selected one", 5, 2, [2, 2, false, false]],
    ["selected interval, playhead in the gap before it", 8, 2, [2, 2, true, false]],
    ["selected interval, playhead in the gap after it", 15, 2, [2, 2, false, true]],
    ["selected interval, playhead past the next start: end refused", 11, 0, [0, 0, false, false]],
    ["selected first interval, playhead at 0: start allowed", 0, 0, [0, 0, true, false]],
    ["selected last interval, end up to the duration", 20, 2, [2, 2, false, true]],
    ["selected last interval, end beyond the duration refused", 20.5, 2, [2, 2, false, false]],
    ["out-of-range selection counts as none", 8, 7, [2, 1, true, true]],
  ])("%s", (_name, t, single, [startTarget, endTarget, canSetStart, canSetEnd]) => {
    expect(editTargets(list, t, duration, single)).toEqual({ startTarget, endTarget, canSetStart, canSetEnd });
  });

  it("with an empty list offers nothing", () => {
    expect(editTargets([], 3, duration, -1)).toEqual({ startTarget: -1, endTarget: -1, canSetStart: false, canSetEnd: false });
  });
});

describe("setIntervalStart and setIntervalEnd", () => {
  it("move one edge, keeping exactly the two keys and the input untouched", () => {
    expect(setIntervalStart(list, 2, 8)).toEqual([iv(2, 4), iv(4, 6), iv(8, 12)]);
    expect(setIntervalEnd(list, 1, 8)).toEqual([iv(2, 4), iv(4, 8), iv(10, 12)]);
    expect(list[2]).toEqual(iv(10, 12));
  });
});
