import { describe, expect, it } from "vitest";
import { isDragDistance, isScrollMode, moveInterval, resizeEnd, resizeStart, timeAtX } from "./timeline-drag";
import type { Interval } from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });
const list = [iv(1, 3), iv(5, 6), iv(8, 9.5)];
const duration = 10;

describe("moveInterval", () => {
  it.each<[string, number, number, Interval | null]>([
    // name, index, dt, moved interval (null: refused)
    ["within its gap", 1, 0.5, iv(5.5, 6.5)],
    ["onto the previous neighbour goes flush, keeping its length", 1, -3, iv(3, 4)],
    ["onto the next neighbour goes flush, keeping its length", 1, 4, iv(7, 8)],
    ["first interval past 0 is refused", 0, -1.5, null],
    ["first interval to exactly 0", 0, -1, iv(0, 2)],
    ["last interval past the duration is refused", 2, 1, null],
    ["last interval to exactly the duration", 2, 0.5, iv(8.5, 10)],
  ])("%s", (_name, index, dt, moved) => {
    const { start, end } = list[index];
    const result = moveInterval(list, index, start, end, dt, duration);
    if (moved === null) expect(result).toBeNull();
    else expect(result?.[index]).toEqual(moved);
  });

  it("measures from the pressed position, not the last accepted one", () => {
    const step = moveInterval(list, 1, 5, 6, 0.5, duration)!;
    expect(moveInterval(step, 1, 5, 6, 1, duration)?.[1]).toEqual(iv(6, 7));
  });

  it("changes no other interval", () => {
    const result = moveInterval(list, 1, 5, 6, 0.5, duration)!;
    expect([result[0], result[2]]).toEqual([list[0], list[2]]);
  });
});

describe("edge drags", () => {
  it.each<[string, number, number, Interval | null, number | null]>([
    // name, index, dt, result, playhead
    ["start edge earlier", 1, -1, iv(4, 6), 4],
    ["start edge stops at the previous end", 1, -3, iv(3, 6), 3],
    ["start edge of the first stops at 0", 0, -2, iv(0, 3), 0],
    ["start edge past its end stops 0.1 s before it", 1, 5, iv(5.9, 6), 5.9],
  ])("%s", (_name, index, dt, interval, time) => {
    const result = resizeStart(list, index, list[index].start, dt);
    expect(result?.intervals[index].start).toBeCloseTo(interval!.start, 9);
    expect(result?.intervals[index].end).toBe(interval!.end);
    expect(result?.time).toBeCloseTo(time!, 9);
  });

  it.each<[string, number, number, Interval, number]>([
    ["end edge later", 1, 1, iv(5, 7), 7],
    ["end edge stops at the next start", 1, 5, iv(5, 8), 8],
    ["end edge of the last stops at the duration", 2, 3, iv(8, 10), 10],
    ["end edge before its start stops 0.1 s after it", 1, -4, iv(5, 5.1), 5.1],
  ])("%s", (_name, index, dt, interval, time) => {
    const result = resizeEnd(list, index, list[index].end, dt, duration)!;
    expect(result.intervals[index].start).toBe(interval.start);
    expect(result.intervals[index].end).toBeCloseTo(interval.end, 9);
    expect(result.time).toBeCloseTo(time, 9);
  });

  it("grows an interval shorter than 0.1 s to 0.1 s where the neighbours allow it", () => {
    expect(resizeStart([iv(1, 1.05)], 0, 1, 0.5)?.intervals[0].start).toBeCloseTo(0.95, 9);
    expect(resizeStart([iv(0, 0.05)], 0, 0, 0.5)?.intervals[0]).toEqual(iv(0, 0.05));
    expect(resizeEnd([iv(9.96, 10)], 0, 10, -1, 10)?.intervals[0]).toEqual(iv(9.96, 10));
  });
});

describe("gesture rules", () => {
  it.each([
    [7, false],
    [-7.9, false],
    [8, true],
    [-8, true],
  ])("a move of %s px is a drag: %s", (dx, drag) => {
    expect(isDragDistance(dx)).toBe(drag);
  });

  it.each<[Parameters<typeof isScrollMode>[0], boolean, boolean, boolean]>([
    ["track", true, false, true],
    ["interval", true, false, true],
    ["interval", true, true, false],
    ["resize-start", true, false, false],
    ["track", false, false, false],
    ["interval", false, false, false],
  ])("%s, touch-like %s, selected %s pans: %s", (kind, touchLike, selected, pans) => {
    expect(isScrollMode(kind, touchLike, selected)).toBe(pans);
  });

  it.each([
    [100, 4, 30, 25],
    [-10, 4, 30, 0],
    [100, 4, 20, 20],
    [100, 0, 30, 0],
  ])("x %s at %s px/s within %s s reads %s", (x, pps, durationOf, expected) => {
    expect(timeAtX(x, pps, durationOf)).toBe(expected);
  });
});
