import { describe, it, expect } from "vitest";
import {
  computeRallyIntervals,
  DENSE_RALLY_PROFILE,
  groupSegments,
  rallyIntervalParams,
  segmentBallRuns,
  selectRallyProfile,
  SPARSE_RALLY_PROFILE,
  type BallSegment,
} from "./rally-intervals";
import type { TrackPoint } from "./types";

const FPS = 15;
const PARAMS = rallyIntervalParams(640, 640);

const real = (t: number, x = 320, y = 320): TrackPoint => ({ timestamp: t, hasBall: true, conf: 0.8, pos: { x, y } });
const predicted = (t: number, x = 320, y = 320): TrackPoint => ({
  timestamp: t,
  hasBall: true,
  conf: 0,
  pos: { x, y },
});
const absent = (t: number): TrackPoint => ({ timestamp: t, hasBall: false });

/** A ball going back and forth across 400 px at 20 px per frame. */
function zigzag(i: number): { x: number; y: number } {
  const phase = (20 * i) % 800;
  return { x: 120 + (phase < 400 ? phase : 800 - phase), y: 320 };
}

interface Span {
  from: number;
  to: number;
  point: (t: number, i: number) => TrackPoint;
}
const rally = (from: number, to: number): Span => ({
  from,
  to,
  point: (t, i) => real(t, zigzag(i).x, zigzag(i).y),
});
const still = (from: number, to: number): Span => ({ from, to, point: (t) => real(t, 200, 300) });

/** One point per frame from 0 to `endSec`: the span covering the frame's time, else no ball. */
function timeline(endSec: number, ...spans: Span[]): TrackPoint[] {
  const indices = new Map<Span, number>();
  return Array.from({ length: Math.round(endSec * FPS) + 1 }, (_, k) => {
    const t = k / FPS;
    const span = spans.find((s) => t >= s.from - 1e-9 && t <= s.to + 1e-9);
    if (!span) return absent(t);
    const i = indices.get(span) ?? 0;
    indices.set(span, i + 1);
    return span.point(t, i);
  });
}

function expectIntervals(actual: { start: number; end: number }[], expected: [number, number][]) {
  expect(actual.map(({ start, end }) => [start, end])).toEqual(expected.map(([start, end]) => [expect.closeTo(start, 9), expect.closeTo(end, 9)]));
}

describe("computeRallyIntervals fixtures", () => {
  it.each<{ name: string; track: TrackPoint[]; expected: [number, number][] }>([
    { name: "empty track", track: [], expected: [] },
    { name: "no ball anywhere", track: timeline(5), expected: [] },
    {
      name: "only predicted points",
      track: Array.from({ length: 30 }, (_, k) => predicted(k / FPS, 100 + 20 * k)),
      expected: [],
    },
    { name: "dense rallies 1-3 s and 4-6 s join", track: timeline(8, rally(1, 3), rally(4, 6)), expected: [[0, 7.6]] },
    {
      name: "dense rallies 3.0 s apart: margins cut at the midpoint, then merged",
      track: timeline(18, rally(5, 10), rally(13, 16)),
      expected: [[3.4, 17.6]],
    },
    {
      name: "a STATIONARY run splits overlapping margins into touching intervals",
      track: timeline(17, rally(5, 10), still(10.5, 11.5), rally(12, 15)),
      expected: [
        [3.4, 11.0],
        [11.0, 16.6],
      ],
    },
    {
      name: "sparse: one real point and 10 predicted keeps its margins, clamped at 0",
      track: [real(0.5), ...Array.from({ length: 10 }, (_, k) => predicted(0.5 + (k + 1) / FPS, 320 + 20 * k))],
      expected: [[0, 2.5]],
    },
    {
      name: "dense: 2 real points and a lone one 3.9 s later are dropped",
      track: [real(1, 100), real(1 + 1 / FPS, 120), absent(2), real(1 + 1 / FPS + 3.9, 300)],
      expected: [],
    },
    {
      name: "final merge at a gap of 0.3 s (inclusive)",
      track: [...timeline(2, rally(0.5, 2)), absent(3), ...[5.5, 5.6, 5.7, 6].map((t, i) => real(t, 100 + 40 * i))],
      expected: [[0, 7.6]],
    },
    {
      name: "no final merge at a gap of 0.4 s",
      track: [...timeline(2, rally(0.5, 2)), absent(3), ...[5.6, 5.7, 5.8, 6.1].map((t, i) => real(t, 100 + 40 * i))],
      expected: [
        [0, 3.6],
        [4.0, 7.7],
      ],
    },
  ])("$name", ({ track, expected }) => {
    expectIntervals(computeRallyIntervals(track, PARAMS), expected);
  });

  it.each([
    { gapSec: 0.25, expected: [[0, 7.25]] as [number, number][] },
    {
      gapSec: 0.375,
      expected: [
        [0, 3.5],
        [3.875, 7.375],
      ] as [number, number][],
    },
  ])("merges at the end across a gap of at most finalMergeSec: $gapSec s", ({ gapSec, expected }) => {
    // Margins and merge gap that are exact in binary, so that the gap compares exactly.
    const profile = { ...DENSE_RALLY_PROFILE, startMarginSec: 1.5, endMarginSec: 1.5, finalMergeSec: 0.25 };
    const params = { ...PARAMS, dense: profile };
    const second = 2 + 3 + gapSec;
    const track = [...[0.5, 1, 1.5, 2].map((t, i) => real(t, 100 + 100 * i)), absent(3), ...[0, 0.25, 0.5].map((dt, i) => real(second + dt, 100 + 40 * i))];
    expectIntervals(computeRallyIntervals(track, params), expected);
  });

  it("reads only its arguments", () => {
    const track = timeline(8, rally(1, 3), rally(4, 6));
    const copy = structuredClone(track);
    computeRallyIntervals(track, PARAMS);
    expect(track).toEqual(copy);
  });
});

describe("profile choice", () => {
  /** One run: `nReal` real points from 2 s, then predicted points up to 50 ball points. */
  const run = (nReal: number) => [
    absent(2 - 1 / FPS),
    ...Array.from({ length: 50 }, (_, k) => {
      const p = zigzag(k);
      return k < nReal ? real(2 + k / FPS, p.x, p.y) : predicted(2 + k / FPS, p.x, p.y);
    }),
  ];

  it.each([
    { nReal: 19, profile: DENSE_RALLY_PROFILE, start: 2 - 1.6 },
    { nReal: 18, profile: SPARSE_RALLY_PROFILE, start: 2 - 1 },
  ])("$nReal real of 50 ball points gives start $start", ({ nReal, profile, start }) => {
    const track = run(nReal);
    expect(selectRallyProfile(track, PARAMS)).toBe(profile);
    expect(computeRallyIntervals(track, PARAMS)[0]?.start).toBeCloseTo(start, 9);
  });

  it("counts only ball points in the denominator", () => {
    const track = [...run(19), ...Array.from({ length: 500 }, (_, k) => absent(10 + k / FPS))];
    expect(selectRallyProfile(track, PARAMS)).toBe(DENSE_RALLY_PROFILE);
  });
});

describe("segmentBallRuns", () => {
  const at = (t: number, x: number, y = 0): TrackPoint => real(t, x, y);

  it.each<{ name: string; run: TrackPoint[]; speed: number; extent?: number }>([
    // Samples 0.5, 10 and 2 area sizes per second: the numeric upper median is 2 (a text sort gives 10).
    { name: "numeric upper median", run: [at(0, 0), at(0.1, 5), at(0.2, 105), at(0.3, 125)], speed: 2, extent: 1.25 },
    { name: "upper median of an even count", run: [0, 10, 40, 50, 90].map((x, i) => at(i / 10, x)), speed: 3 },
    // Samples 1 (dt exactly 0.5 s) and 0.
    { name: "diagonal step at dt 0.5 s", run: [at(0, 0, 0), at(0.5, 30, 40), at(0.6, 30, 40)], speed: 1, extent: 0.4 },
    {
      name: "real points 0.6 s apart fall back to the next, predicted point",
      run: [at(0, 0), predicted(1 / FPS, 10, 0), at(0.6, 90)],
      speed: 1.5,
    },
    {
      name: "real points 0.6 s apart and a next point without position give 0",
      run: [at(0, 0), { timestamp: 1 / FPS, hasBall: true, conf: 0 }, at(0.6, 90)],
      speed: 0,
    },
    {
      name: "a fallback point at the same time gives 0",
      run: [at(1, 0), predicted(1, 10, 0)],
      speed: 0,
    },
  ])("$name", ({ run, speed, extent }) => {
    const [segment] = segmentBallRuns(run, DENSE_RALLY_PROFILE, 100, 100);
    expect(segment?.speed).toBeCloseTo(speed, 9);
    if (extent !== undefined) expect(segment?.extent).toBeCloseTo(extent, 9);
  });

  it("counts an area size that is not above 0 as 1", () => {
    const run = [at(0, 0), at(0.1, 0.5, 0.2)];
    const [unit] = segmentBallRuns(run, DENSE_RALLY_PROFILE, 1, 1);
    expect(segmentBallRuns(run, DENSE_RALLY_PROFILE, 0, -5)).toEqual([unit]);
    expect(unit?.extent).toBeCloseTo(0.5, 9);
  });

  it("cuts runs at frames without ball and drops runs without a real point", () => {
    const track = [real(0, 0), real(0.1, 10), absent(0.2), predicted(0.3), predicted(0.4), absent(0.5), real(0.6, 0)];
    const segments = segmentBallRuns(track, DENSE_RALLY_PROFILE, 640, 640);
    expect(segments.map((s) => [s.firstReal, s.lastReal, s.nReal])).toEqual([
      [0, 0.1, 2],
      [0.6, 0.6, 1],
    ]);
  });

  const dense = DENSE_RALLY_PROFILE;
  const sparse = SPARSE_RALLY_PROFILE;
  it.each([
    { name: "few real points are play whatever the motion", profile: dense, n: 3, stepPx: 0, kind: "RALLY" },
    { name: "a still ball is STATIONARY", profile: dense, n: 10, stepPx: 0, kind: "STATIONARY" },
    { name: "slow motion is HANDLING", profile: dense, n: 10, stepPx: 6, kind: "HANDLING" },
    { name: "very slow motion is STATIONARY", profile: dense, n: 10, stepPx: 2, kind: "STATIONARY" },
    { name: "fast motion is play", profile: dense, n: 10, stepPx: 20, kind: "RALLY" },
    { name: "sparse: under 20 real points is play", profile: sparse, n: 19, stepPx: 0, kind: "RALLY" },
    { name: "sparse: 20 still points are STATIONARY", profile: sparse, n: 20, stepPx: 0, kind: "STATIONARY" },
  ])("$name", ({ profile, n, stepPx, kind }) => {
    const track = Array.from({ length: n }, (_, k) => real(k / FPS, 100 + stepPx * k, 300));
    expect(segmentBallRuns(track, profile, 640, 640).map((s) => s.kind)).toEqual([kind]);
  });
});

describe("groupSegments", () => {
  const seg = (kind: BallSegment["kind"], firstReal: number, lastReal: number, nReal = 10): BallSegment => ({
    kind,
    firstReal,
    lastReal,
    nReal,
    extent: 0,
    speed: 0,
  });
  const rallyA = seg("RALLY", 0, 5);
  const rallyB = seg("RALLY", 9, 12);
  const shortHandling = seg("HANDLING", 6.5, 6.9, 5);

  it.each([
    {
      name: "rallies beyond the join limit stay apart without a break",
      segments: [rallyA, seg("RALLY", 7.6, 9)],
      groups: [
        [0, 5, 10, true],
        [7.6, 9, 10, false],
      ],
    },
    {
      name: "rallies within the join limit join",
      segments: [rallyA, seg("RALLY", 7.5, 9)],
      groups: [[0, 9, 20, true]],
    },
    {
      name: "a STATIONARY run is a break",
      segments: [rallyA, seg("STATIONARY", 5.5, 6), seg("RALLY", 6.5, 9)],
      groups: [
        [0, 5, 10, true],
        [6.5, 9, 10, true],
      ],
    },
    {
      name: "a HANDLING run of 0.5 s is a break",
      segments: [rallyA, seg("HANDLING", 5.5, 6), seg("RALLY", 6.5, 9)],
      groups: [
        [0, 5, 10, true],
        [6.5, 9, 10, true],
      ],
    },
    {
      name: "dense: a short HANDLING run is retained, counted and bridges the rallies",
      segments: [rallyA, shortHandling, rallyB],
      groups: [[0, 12, 25, true]],
    },
    {
      name: "dense: a short HANDLING run after a break starts the new group",
      segments: [rallyA, seg("STATIONARY", 5.5, 6), shortHandling, rallyB],
      groups: [
        [0, 5, 10, true],
        [6.5, 12, 15, true],
      ],
    },
  ])("$name", ({ segments, groups }) => {
    const actual = groupSegments(segments, DENSE_RALLY_PROFILE);
    expect(actual.map((g) => [g.firstReal, g.lastReal, g.nReal, g.splitBefore])).toEqual(groups);
  });

  it.each([
    {
      name: "a short HANDLING run is ignored: it neither bridges nor counts",
      segments: [rallyA, shortHandling, rallyB],
      groups: [
        [0, 5, 10, true],
        [9, 12, 10, false],
      ],
    },
    {
      name: "a short HANDLING run between near rallies lets them join",
      segments: [rallyA, shortHandling, seg("RALLY", 7, 9)],
      groups: [[0, 9, 20, true]],
    },
    {
      name: "a short HANDLING run does not clear a break",
      segments: [rallyA, seg("STATIONARY", 5.5, 6), shortHandling, seg("RALLY", 7, 9)],
      groups: [
        [0, 5, 10, true],
        [7, 9, 10, true],
      ],
    },
  ])("sparse: $name", ({ segments, groups }) => {
    const actual = groupSegments(segments, SPARSE_RALLY_PROFILE);
    expect(actual.map((g) => [g.firstReal, g.lastReal, g.nReal, g.splitBefore])).toEqual(groups);
  });
});
