import { describe, expect, it } from "vitest";

import { remainingSeconds, timeLeftText } from "@/projects/time-left";

describe("the time left", () => {
  const mark = { at: 1_000_000, percent: 10 };
  it.each([
    { what: "20 points in 60 s with 70 to go", after: 60_000, percent: 30, left: 210 },
    { what: "exactly 3 points after exactly 20 s", after: 20_000, percent: 13, left: (20 * 87) / 3 },
    { what: "less than 3 points", after: 120_000, percent: 12.9, left: null },
    { what: "within the first 20 s", after: 19_999, percent: 60, left: null },
    { what: "at 100 %", after: 60_000, percent: 100, left: null },
    { what: "going backwards", after: 60_000, percent: 5, left: null },
  ])("$what", ({ after, percent, left }) => {
    expect(remainingSeconds(mark, mark.at + after, percent)).toBe(left);
  });

  it.each([
    [210, "circa 4 min rimanenti"],
    [60, "circa 1 min rimanenti"],
    [59.9, "meno di un minuto"],
    [3601, "circa 61 min rimanenti"],
  ])("%s s reads %j", (seconds, text) => {
    expect(timeLeftText(seconds)).toBe(text);
  });
});
