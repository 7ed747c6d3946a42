import { describe, expect, it } from "vitest";

import { isNearBottom, logRowWindow } from "@/projects/log-list-window";

describe("the log list's drawn rows", () => {
  it.each([
    { scrollTop: 0, height: 440, count: 10_000, window: { start: 0, end: 50 } },
    { scrollTop: 22 * 5000, height: 440, count: 10_000, window: { start: 4970, end: 5050 } },
    { scrollTop: 22 * 5000 + 11, height: 440, count: 10_000, window: { start: 4970, end: 5051 } },
    { scrollTop: 22 * 9980, height: 440, count: 10_000, window: { start: 9950, end: 10_000 } },
    { scrollTop: 0, height: 440, count: 3, window: { start: 0, end: 3 } },
  ])("at $scrollTop px of $count rows: $window.start to $window.end", ({ scrollTop, height, count, window }) => {
    expect(logRowWindow(scrollTop, height, count)).toEqual(window);
  });

  it.each([
    [990, 100, 1100, true],
    [991, 100, 1100, true],
    [989, 100, 1100, false],
    [0, 500, 300, true],
  ])("at %s px with a %s px view of %s px it follows: %s", (top, height, total, follows) => {
    expect(isNearBottom(top, height, total)).toBe(follows);
  });
});
