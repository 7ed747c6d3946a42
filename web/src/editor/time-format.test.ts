import { describe, expect, it } from "vitest";
import { formatClock, formatTenths, formatRate, formatRulerTime, formatSegmentDuration, formatSegmentTime, segmentHourForm } from "./time-format";

describe("formatClock", () => {
  it.each([
    [0, "00:00"],
    [59.99, "00:59"],
    [425, "07:05"],
    [3599.9, "59:59"],
    [3600, "01:00:00"],
    [3723, "01:02:03"],
    [360000, "100:00:00"],
    [-1, "00:00"],
    [Number.NaN, "00:00"],
    [Number.POSITIVE_INFINITY, "00:00"],
  ])("%s reads %s", (s, text) => {
    expect(formatClock(s)).toBe(text);
  });
});

describe("formatRate", () => {
  it.each([
    [1, "1x"],
    [1.5, "1,5x"],
    [2, "2x"],
  ])("%s reads %s", (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });
});

describe("formatRulerTime", () => {
  it.each([
    [0, "0:00"],
    [9.9, "0:09"],
    [90, "1:30"],
    [3600, "60:00"],
    [5399, "89:59"],
    [-3, "0:00"],
  ])("%s reads %s", (s, text) => {
    expect(formatRulerTime(s)).toBe(text);
  });
});

describe("formatSegmentTime", () => {
  it.each<[number, boolean, string]>([
    [0, false, "0:00"],
    [125, false, "2:05"],
    [3599.9, false, "59:59"],
    [12, true, "0:00:12"],
    [3725, true, "1:02:05"],
    [-4, false, "0:00"],
  ])("%s (hour form %s) reads %s", (s, hourForm, text) => {
    expect(formatSegmentTime(s, hourForm)).toBe(text);
  });

  it.each([
    [[{ start: 10, end: 3599.9 }], false],
    [
      [
        { start: 12, end: 20 },
        { start: 3500, end: 3600 },
      ],
      true,
    ],
    [[], false],
  ])("chooses the hour form from the last end: %j -> %s", (list, hourForm) => {
    expect(segmentHourForm(list)).toBe(hourForm);
  });
});

describe("formatSegmentDuration", () => {
  it.each([
    [0.04, "0,0 s"],
    [12.5, "12,5 s"],
    [59.96, "60,0 s"],
    [60, "1 min 0 s"],
    [61.4, "1 min 1 s"],
    [119.5, "2 min 0 s"],
    [119.6, "2 min 0 s"],
    [125, "2 min 5 s"],
    [-2, "0,0 s"],
  ])("%s reads %s", (d, text) => {
    expect(formatSegmentDuration(d)).toBe(text);
  });
});

describe("formatTenths", () => {
  it.each<[number, string]>([
    [187.4, "3:07.4"],
    [0, "0:00.0"],
    [-2, "0:00.0"],
    [59.99, "0:59.9"],
    [3787.4, "1:03:07.4"],
    [0.3, "0:00.3"],
    [Number.NaN, "0:00.0"],
  ])("%s reads %s", (seconds, text) => {
    expect(formatTenths(seconds)).toBe(text);
  });
});
