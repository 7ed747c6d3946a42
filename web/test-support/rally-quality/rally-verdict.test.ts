import { describe, it, expect } from "vitest";
import { BOUNDARY_BOUNDS, judgeRallies, rallyLine } from "./rally-verdict";

const iv = (start: number, end: number) => ({ start, end });
const TRUTH = [iv(4, 10), iv(16, 23), iv(30, 36)];

describe("judgeRallies", () => {
  it("takes the widest margins of the classifier's profiles, give or take one sample", () => {
    expect(BOUNDARY_BOUNDS.start[0]).toBeCloseTo(-1.6 - 1 / 15, 12);
    expect(BOUNDARY_BOUNDS.end[1]).toBeCloseTo(2 + 1 / 15, 12);
  });

  it.each([
    { name: "intervals widened by the margins", found: [iv(2.4, 11.6), iv(14.4, 24.6), iv(28.4, 37.6)], faults: [] },
    { name: "boundaries at the bounds", found: [iv(4 - 1.6 - 1 / 15, 10 + 2 + 1 / 15), iv(16.5, 22.5), iv(30, 36)], faults: [] },
    { name: "a rally missed", found: [iv(2.4, 11.6), iv(28.4, 37.6)], faults: ["1 of 3 rallies not matched"] },
    {
      name: "an extra interval where the ball lay still",
      found: [iv(2.4, 11.6), iv(12, 15), iv(14.4, 24.6), iv(28.4, 37.6)],
      faults: ["1 extra interval"],
    },
    {
      name: "two rallies merged into one",
      found: [iv(2.4, 24.6), iv(28.4, 37.6)],
      faults: ["2 of 3 rallies not matched", "1 extra interval"],
    },
    { name: "a start too early", found: [iv(1.5, 11.6), iv(14.4, 24.6), iv(28.4, 37.6)], faults: ["matched rally 1: start off by -2.50 s"] },
    { name: "a start too late", found: [iv(2.4, 11.6), iv(16.6, 24.6), iv(28.4, 37.6)], faults: ["matched rally 2: start off by 0.60 s"] },
    { name: "an end cut short", found: [iv(2.4, 11.6), iv(14.4, 24.6), iv(28.4, 35.4)], faults: ["matched rally 3: end off by -0.60 s"] },
    { name: "an end run on", found: [iv(2.4, 12.2), iv(14.4, 24.6), iv(28.4, 37.6)], faults: ["matched rally 1: end off by 2.20 s"] },
  ])("$name", ({ found, faults }) => {
    expect(judgeRallies(TRUTH, found).faults).toEqual(faults);
  });

  it("writes the rallies found against the true ones on one line", () => {
    const found = [iv(2.4, 11.6), iv(14.4, 24.6)];
    expect(rallyLine(TRUTH, found, judgeRallies(TRUTH, found))).toBe(
      "rallies: 2 found, 3 true, 2 matched; found [2.40-11.60, 14.40-24.60] against true [4.00-10.00, 16.00-23.00, 30.00-36.00]; " +
        "start errors [-1.60, -1.60] s, end errors [1.60, 1.60] s",
    );
  });
});
