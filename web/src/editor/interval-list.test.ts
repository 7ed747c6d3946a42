import { describe, expect, it } from "vitest";
import {
  deleteIntervalAt,
  insertNewInterval,
  intervalIndexAt,
  intervalsJson,
  keptSeconds,
  reductionPercent,
  splitIntervalAt,
  type Interval,
} from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });
const three = [iv(2, 4), iv(4, 6), iv(10, 12)];

describe("intervalIndexAt", () => {
  it.each([
    [1.9, -1],
    [2, 0],
    [3, 0],
    [4, 0], // shared boundary: the earlier interval
    [5, 1],
    [6, 1],
    [8, -1],
    [12, 2],
    [12.01, -1],
  ])("at %s answers %s", (t, index) => {
    expect(intervalIndexAt(three, t)).toBe(index);
  });

  it("answers -1 for an empty list", () => {
    expect(intervalIndexAt([], 0)).toBe(-1);
  });
});

describe("insertNewInterval", () => {
  const list = [iv(1, 2), iv(10, 12)];
  it.each<[string, readonly Interval[], number, number, Interval[]]>([
    ["0.8 s before the next interval fills the gap", list, 9.2, 30, [iv(1, 2), iv(9.2, 10), iv(10, 12)]],
    ["3 s before the next interval is 1.5 s long", list, 7, 30, [iv(1, 2), iv(7, 8.5), iv(10, 12)]],
    ["exactly 1.5 s before the next interval ends on it", list, 8.5, 30, [iv(1, 2), iv(8.5, 10), iv(10, 12)]],
    ["after the last interval is appended", list, 20, 30, [iv(1, 2), iv(10, 12), iv(20, 21.5)]],
    ["near the end of the video stops at the duration", list, 29.5, 30, [iv(1, 2), iv(10, 12), iv(29.5, 30)]],
    ["before the first interval goes first", list, 0, 30, [iv(0, 1), iv(1, 2), iv(10, 12)]],
    ["into an empty list", [], 3, 30, [iv(3, 4.5)]],
    ["from an unsorted list gives a sorted one", [iv(10, 12), iv(1, 2)], 5, 30, [iv(1, 2), iv(5, 6.5), iv(10, 12)]],
  ])("%s", (_name, before, t, duration, after) => {
    const result = insertNewInterval(before, t, duration);
    expect(result).toEqual(after);
    expect(result.every((i) => Object.keys(i).join() === "start,end")).toBe(true);
  });

  it.each([
    ["inside an interval", 11],
    ["on an interval's start", 10],
    ["on an interval's end", 2],
    ["at the very end of the video", 30],
    ["past the end of the video", 31],
  ])("leaves the list unchanged %s", (_name, t) => {
    expect(insertNewInterval(list, t, 30)).toBe(list);
  });
});

describe("splitIntervalAt", () => {
  it.each<[string, number, Interval[] | "unchanged"]>([
    ["inside the interval", 3, [iv(2, 3), iv(3, 4), iv(4, 6), iv(10, 12)]],
    ["0.01 s after the start gives a 0.01 s piece", 10.01, [iv(2, 4), iv(4, 6), iv(10, 10.01), iv(10.01, 12)]],
    ["on a start edge", 10, "unchanged"],
    ["on an end edge", 12, "unchanged"],
    ["on a shared boundary", 4, "unchanged"],
    ["in a gap", 8, "unchanged"],
  ])("%s", (_name, t, expected) => {
    const result = splitIntervalAt(three, t);
    if (expected === "unchanged") expect(result).toBe(three);
    else expect(result).toEqual(expected);
  });
});

describe("deleteIntervalAt", () => {
  it.each<[string, number, Interval[] | "unchanged"]>([
    ["inside an interval", 11, [iv(2, 4), iv(4, 6)]],
    ["on a shared boundary removes the earlier", 4, [iv(4, 6), iv(10, 12)]],
    ["on the last end", 12, [iv(2, 4), iv(4, 6)]],
    ["in a gap", 8, "unchanged"],
  ])("%s", (_name, t, expected) => {
    const result = deleteIntervalAt(three, t);
    if (expected === "unchanged") expect(result).toBe(three);
    else expect(result).toEqual(expected);
  });

  it("never changes the list it was given", () => {
    const before = intervalsJson(three);
    deleteIntervalAt(three, 3);
    splitIntervalAt(three, 3);
    insertNewInterval(three, 8, 30);
    expect(intervalsJson(three)).toBe(before);
  });
});

describe("kept seconds and reduction", () => {
  it("sums the lengths, counting reversed intervals as nothing", () => {
    expect(keptSeconds([iv(0, 1.5), iv(3, 2), iv(4, 6)])).toBeCloseTo(3.5);
  });
  it.each([
    [100, 25, 75],
    [100, 100, 0],
    [100, 150, -50],
    [0, 10, 0],
    [Number.NaN, 10, 0],
    [3, 1, 67],
  ])("duration %s with %s kept reduces by %s%%", (duration, kept, pct) => {
    expect(reductionPercent(duration, kept)).toBe(pct);
  });
});
