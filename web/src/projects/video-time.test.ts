import { describe, expect, it } from "vitest";

import { formatVideoTime, sliderKeyTime, sliderPointerTime } from "@/projects/video-time";

describe("video times", () => {
  it.each([
    [3725.9, "01:02:05"],
    [65, "01:05"],
    [0, "00:00"],
    [-1, "00:00"],
    [Number.NaN, "00:00"],
  ])("formatVideoTime(%s) is %j", (seconds, text) => {
    expect(formatVideoTime(seconds)).toBe(text);
  });

  it.each([
    { key: "ArrowRight", shift: true, time: 5, next: 12 },
    { key: "ArrowRight", shift: false, time: 5, next: 6 },
    { key: "ArrowUp", shift: false, time: 5, next: 6 },
    { key: "ArrowLeft", shift: false, time: 0.5, next: 0 },
    { key: "ArrowDown", shift: true, time: 11, next: 1 },
    { key: "Home", shift: false, time: 7, next: 0 },
    { key: "End", shift: false, time: 7, next: 12 },
    { key: "a", shift: false, time: 7, next: null },
  ])("$key (Shift $shift) at $time s of 12 s goes to $next", ({ key, shift, time, next }) => {
    expect(sliderKeyTime(key, shift, time, 12)).toBe(next);
  });

  it("maps a press on the track to a time within the video", () => {
    expect(sliderPointerTime(0.25, 12)).toBe(3);
    expect(sliderPointerTime(1.4, 12)).toBe(12);
    expect(sliderPointerTime(-0.1, 12)).toBe(0);
  });
});
