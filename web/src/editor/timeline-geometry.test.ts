import { describe, expect, it } from "vitest";
import {
  clampZoom,
  gridLines,
  labelStep,
  labelTimes,
  pixelsPerSecond,
  revealScrollLeft,
  tickStep,
  trackWidth,
  zoomAnchorX,
  zoomAround,
} from "./timeline-geometry";

describe("scale, grid and labels", () => {
  it.each<[string, number, number, number, number, number, number]>([
    // name, duration, view width, zoom, pps, tick, label step
    ["90-minute video at zoom 1", 5400, 1200, 1, 4, 15, 30],
    ["90-minute video at zoom 50 is capped by the track width", 5400, 1200, 50, 500000 / 5400, 2, 30],
    ["40-second video fills the view", 40, 1000, 1, 25, 2, 30],
    ["40-second video at zoom 50", 40, 1000, 50, 1250, 0.04, 30],
    ["5-minute video exactly", 300, 1200, 1, 4, 15, 30],
    ["5-hour video zoomed out: 120 s steps, labels on every line", 18000, 800, 0.25, 800 / 300 / 4, 120, 120],
    ["10-hour video in a narrow view: 300 s steps", 36000, 240, 0.25, 0.2, 300, 300],
    ["500-hour video falls back past the list", 1800000, 1000, 1, 500000 / 1800000, 600, 600],
  ])("%s", (_name, duration, width, zoom, pps, tick, label) => {
    const scale = pixelsPerSecond(duration, width, zoom);
    expect(scale).toBeCloseTo(pps, 6);
    expect(tickStep(scale, duration)).toBeCloseTo(tick, 9);
    expect(labelStep(tickStep(scale, duration), scale)).toBeCloseTo(label, 6);
  });

  it("uses a scale of 1 without a duration", () => {
    expect(pixelsPerSecond(0, 1000, 1)).toBe(1);
    expect(pixelsPerSecond(-5, 1000, 3)).toBe(1);
  });

  it("never makes the track wider than 500,000 px", () => {
    const pps = pixelsPerSecond(5400, 1200, 50);
    expect(trackWidth(5400, pps)).toBeCloseTo(500000, 3);
    expect(trackWidth(5400, 1000)).toBe(500000);
  });

  it("keeps the grid near 3000 lines whatever the scale", () => {
    for (const duration of [5400, 36000, 864000]) {
      for (const zoom of [0.25, 1, 50]) {
        const pps = pixelsPerSecond(duration, 1200, zoom);
        const lines = gridLines(duration, tickStep(pps, duration));
        expect(lines.length).toBeLessThanOrEqual(3001);
        expect(lines[1].time * pps).toBeGreaterThanOrEqual(50);
      }
    }
  });

  it.each<[number, number, number, number[]]>([
    // duration, tick, line count, strong indices among the first 11
    [40, 2, 21, [0, 2, 4, 6, 8, 10]],
    [5400, 15, 361, [0, 5, 10]],
  ])("grid of %s s every %s s has %s lines", (duration, tick, count, strong) => {
    const lines = gridLines(duration, tick);
    expect(lines).toHaveLength(count);
    expect(lines[lines.length - 1].time).toBeLessThanOrEqual(duration);
    expect(lines.slice(0, 11).flatMap((line, i) => (line.strong ? [i] : []))).toEqual(strong);
  });

  it("labels a 40-second video at 0:00 and 0:30 only", () => {
    expect(labelTimes(40, 30)).toEqual([0, 30]);
    expect(labelTimes(60, 30)).toEqual([0, 30, 60]);
  });
});

describe("zoom", () => {
  const ppsAt = (zoom: number) => pixelsPerSecond(5400, 1200, zoom);

  it("keeps the time under the anchor in place", () => {
    const result = zoomAround(1, 1.5, 300, 1000, ppsAt);
    expect(result?.zoom).toBe(1.5);
    const timeBefore = (300 + 1000) / ppsAt(1);
    expect((300 + result!.scrollLeft) / ppsAt(1.5)).toBeCloseTo(timeBefore, 9);
  });

  it("never scrolls before 0", () => {
    expect(zoomAround(2, 1 / 1.5, 600, 0, ppsAt)).toEqual({ zoom: 2 / 1.5, scrollLeft: 0 });
  });

  it.each([
    [50, 1.5],
    [0.25, 1 / 1.5],
  ])("at the limit %s one more step changes nothing", (zoom, factor) => {
    expect(zoomAround(zoom, factor, 300, 1234, ppsAt)).toBeNull();
  });

  it("clamps a step that passes a limit onto the limit", () => {
    expect(zoomAround(40, 1.5, 0, 0, ppsAt)?.zoom).toBe(50);
    expect(clampZoom(0.2)).toBe(0.25);
  });

  it.each([
    ["playhead in view", 1300, 1000, 800, 300],
    ["playhead left of the view", 900, 1000, 800, 400],
    ["playhead right of the view", 1900, 1000, 800, 400],
  ])("anchors the buttons at the %s", (_name, playheadX, scrollLeft, width, anchor) => {
    expect(zoomAnchorX(playheadX, scrollLeft, width)).toBe(anchor);
  });
});

describe("revealScrollLeft", () => {
  it.each<[string, number, number, number | null]>([
    ["visible time stays", 150, 500, null],
    ["time to the right scrolls 24 px before it", 400, 500, 1576],
    ["time to the left scrolls back", 50, 500, 176],
    ["time near 0 scrolls to 0", 5, 500, 0],
  ])("%s", (_name, t, scrollLeft, expected) => {
    expect(revealScrollLeft(t, 4, scrollLeft, 1000)).toBe(expected);
  });
});
