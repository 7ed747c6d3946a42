import { describe, expect, it } from "vitest";

import { resizeEnd, resizeStart } from "./timeline-drag";
import { autoScrollStep, crossesEdge, easeOutCubic, edgeList, touchContentWidth, touchPixelsPerSecond, touchTimeAt } from "./touch-timeline-geometry";

describe("the touch timeline's scale", () => {
  it.each<[string, number, number, number, number]>([
    // name, duration, width, zoom, pps
    ["a 90-minute video shows 50 s at zoom 1", 5400, 400, 1, 8],
    ["a 90-minute video is capped at zoom 50", 5400, 400, 50, 500000 / 5400],
    ["a 30 s video fills a 400 px strip", 30, 400, 1, 400 / 30],
    ["a 30 s video at zoom 2", 30, 400, 2, 800 / 30],
    ["an unknown duration", 0, 400, 1, 8],
    ["a negative duration", -3, 400, 4, 8],
  ])("%s", (_name, duration, width, zoom, pps) => {
    expect(touchPixelsPerSecond(duration, width, zoom)).toBeCloseTo(pps, 6);
  });

  it("pads the track by half a view on each side", () => {
    expect(touchContentWidth(5400, 8, 400)).toBe(400 + 43200);
    expect(touchContentWidth(5400, 500, 400)).toBe(400 + 500000);
    expect(400 / touchPixelsPerSecond(5400, 400, 1)).toBe(50);
  });

  it("takes a tap's time from the content x less the padding, within the video", () => {
    expect(touchTimeAt(200 + 80, 200, 8, 60)).toBe(10);
    expect(touchTimeAt(50, 200, 8, 60)).toBe(0);
    expect(touchTimeAt(200 + 8 * 100, 200, 8, 60)).toBe(60);
  });
});

describe("interval edges", () => {
  const LIST = [
    { start: 1, end: 2 },
    { start: 2, end: 3 },
    { start: 5, end: 6 },
  ];

  it("touching intervals share one edge", () => {
    expect(edgeList(LIST)).toEqual([1, 2, 3, 5, 6]);
    expect(edgeList([])).toEqual([]);
  });

  it.each<[string, number, number, boolean]>([
    ["forward over an edge", 0.5, 1.5, true],
    ["forward onto an edge", 0.5, 1, true],
    ["forward from an edge to before the next", 1, 1.9, false],
    ["forward across the shared boundary", 1.5, 2.5, true],
    ["forward within a gap", 3.5, 4.5, false],
    ["backward over an edge", 5.5, 4, true],
    ["backward onto an edge", 5.5, 5, true],
    ["backward from an edge", 5, 4, false],
    ["standing still", 2, 2, false],
    ["past the last edge", 6.5, 9, false],
  ])("%s", (_name, a, b, crossed) => {
    expect(crossesEdge(edgeList(LIST), a, b)).toBe(crossed);
  });

  it("nothing is crossed without edges", () => {
    expect(crossesEdge([], 0, 10)).toBe(false);
  });
});

describe("edge drags on the touch timeline", () => {
  const LIST = [
    { start: 1, end: 2 },
    { start: 4, end: 6 },
  ];
  it.each<[string, number, number]>([
    ["stops at the next interval's start", 5, 4],
    ["stops 0.1 s after its own start", -3, 1.1],
    ["follows the finger between", 0.5, 2.5],
  ])("the end handle %s", (_name, dt, end) => {
    expect(resizeEnd(LIST, 0, 2, dt, 10)?.intervals[0].end).toBeCloseTo(end, 9);
  });
  it("the start handle stops at the previous end and 0.1 s before its end", () => {
    expect(resizeStart(LIST, 1, 4, -5)?.intervals[1].start).toBe(2);
    expect(resizeStart(LIST, 1, 4, 5)?.intervals[1].start).toBeCloseTo(5.9, 9);
  });
});

describe("motion", () => {
  it("eases out", () => {
    expect(easeOutCubic(0)).toBe(0);
    expect(easeOutCubic(0.5)).toBeCloseTo(0.875, 9);
    expect(easeOutCubic(1)).toBe(1);
    expect(easeOutCubic(2)).toBe(1);
  });
  it.each<[number, number]>([
    [10, -6],
    [40, -6],
    [41, 0],
    [359, 0],
    [360, 6],
    [395, 6],
  ])("auto-scroll at x %s steps %s px", (x, step) => {
    expect(autoScrollStep(x, 0, 400)).toBe(step);
  });
});
