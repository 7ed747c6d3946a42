import { describe, it, expect } from "vitest";
import { iou, scoreRallies } from "./rally-scoring";

const iv = (start: number, end: number) => ({ start, end });
const MARGINS = { startMarginSec: 1.6, endMarginSec: 1.6 };

describe("scoreRallies", () => {
  it.each([
    { a: iv(0, 10), b: iv(0, 10), expected: 1 },
    { a: iv(0, 10), b: iv(5, 15), expected: 5 / 15 },
    { a: iv(0, 10), b: iv(0, 5), expected: 0.5 },
    { a: iv(0, 1), b: iv(2, 3), expected: 0 },
    { a: iv(1, 1), b: iv(1, 1), expected: 0 },
  ])("IoU of [$a.start, $a.end] and [$b.start, $b.end] is $expected", ({ a, b, expected }) => {
    expect(iou(a, b)).toBeCloseTo(expected, 12);
  });

  it("matches one to one, counts an extra interval and measures boundary errors", () => {
    const truth = [iv(10, 20), iv(40, 50)];
    const found = [iv(8.5, 21.5), iv(30, 31), iv(39, 52)];
    const score = scoreRallies(truth, found, MARGINS);
    expect(score).toMatchObject({ truth: 2, found: 3, matched: 2, recall: 1, merges: 0, splits: 0 });
    expect(score.precision).toBeCloseTo(2 / 3, 12);
    expect(score.startErrors).toEqual([-1.5, -1]);
    expect(score.endErrors).toEqual([1.5, 2]);
    expect(score.timeRecall).toBe(1);
    expect(score.timePrecision).toBeCloseTo(20 / 27, 12);
    // Only [30, 31] lies outside [7.9, 22.1] and [37.9, 52.1].
    expect(score.excessSec).toBeCloseTo(1, 12);
  });

  it("gives a merged interval at most one match and counts the merge", () => {
    const score = scoreRallies([iv(10, 20), iv(22, 24)], [iv(9, 25)], MARGINS);
    expect(score).toMatchObject({ matched: 1, merges: 1, splits: 0, recall: 0.5 });
    expect(score.startErrors).toEqual([-1]);
  });

  it("counts a split rally and the uncovered time", () => {
    const score = scoreRallies([iv(10, 30)], [iv(9, 19), iv(21, 31)], MARGINS);
    expect(score).toMatchObject({ matched: 0, splits: 1, merges: 0, precision: 0, recall: 0 });
    expect(score.timeRecall).toBeCloseTo(18 / 20, 12);
  });

  it("scores nothing found as no recall", () => {
    const score = scoreRallies([iv(1, 2)], [], MARGINS);
    expect(score).toMatchObject({ matched: 0, precision: 0, recall: 0, f1: 0, timeRecall: 0, excessSec: 0 });
  });
});
