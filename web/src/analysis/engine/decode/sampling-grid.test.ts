import { describe, expect, it } from "vitest";
import { caseTable } from "@test-support/analysis/case-tables";
import { BOUNDARY_TOLERANCE_US, FrameGrid } from "./sampling-grid";

interface Shot {
  shade: number;
  timestampUs: number;
  durationUs: number;
}

/** Frames first..last at `fps` with the container's rounded times, shaded from 1 up. */
function framesAt(fps: number, first: number, last: number, durationUs: number): Shot[] {
  const out: Shot[] = [];
  for (let k = first; k <= last; k++) out.push({ shade: k - first + 1, timestampUs: Math.round((k * 1e6) / fps), durationUs });
  return out;
}

/** Every frame filled up to its end, then the last one to the end of the grid, as the decode source does. */
function serve(grid: { startTime: number; startFrame?: number; fps: number; endTime: number }, shots: Shot[]) {
  const clones: Shot[] = [];
  const g = new FrameGrid<Shot>(grid.startTime, grid.startFrame ?? 0, grid.fps, grid.endTime, (s) => {
    const c = { ...s };
    clones.push(c);
    return c;
  });
  const served: { shade: number; frameIdx: number; timestamp: number }[] = [];
  const drain = () => {
    for (let item = g.take(); item; item = g.take()) served.push({ shade: item.frame.shade, frameIdx: item.frameIdx, timestamp: item.timestamp });
  };
  for (const s of shots) {
    g.fill(s, s.timestampUs + s.durationUs);
    drain();
  }
  if (shots.length > 0) g.fill(shots[shots.length - 1], null);
  drain();
  return { served, clones, exhausted: g.exhausted };
}

function gridTimes(start: number, fps: number, n: number): number[] {
  const t: number[] = [];
  for (let k = 0, at = start; k < n; k++, at += 1 / fps) t.push(at);
  return t;
}

describe("FrameGrid", () => {
  // The same frames and grids as the native sampling grid's table.
  it.each([
    {
      name: "30 fps sampled at 15: every other frame, each time on a frame boundary taking the frame that starts there",
      grid: { startTime: 0, fps: 15, endTime: 4 },
      shots: framesAt(30, 0, 119, 33333),
      shades: Array.from({ length: 60 }, (_, k) => 2 * k + 1),
    },
    {
      name: "5 fps source: a frame serves several times",
      grid: { startTime: 0, fps: 15, endTime: 2 },
      shots: framesAt(5, 0, 9, 200000),
      shades: Array.from({ length: 30 }, (_, k) => Math.floor(k / 3) + 1),
    },
    {
      name: "start time in the middle: earlier frames serve nothing",
      grid: { startTime: 12.4, startFrame: 186, fps: 15, endTime: 13 },
      shots: framesAt(30, 342, 420, 33333),
      shades: [31, 33, 35, 37, 39, 41, 43, 45, 47],
    },
    {
      name: "an end time past the last frame repeats the last frame up to it",
      grid: { startTime: 0, fps: 15, endTime: 1.5 },
      shots: framesAt(10, 0, 9, 100000),
      shades: [1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10],
    },
    {
      name: "an end time at the start time: nothing",
      grid: { startTime: 1, fps: 15, endTime: 1 },
      shots: framesAt(10, 10, 19, 100000),
      shades: [],
    },
  ])("$name", ({ grid, shots, shades }) => {
    const { served, exhausted } = serve(grid, shots);
    expect(served.map((s) => s.shade)).toEqual(shades);
    const start = grid.startFrame ?? 0;
    expect(
      served.map((s) => s.frameIdx),
      "indices have no gaps",
    ).toEqual(shades.map((_, k) => start + k));
    expect(
      served.map((s) => s.timestamp),
      "accumulated, bit for bit",
    ).toEqual(gridTimes(grid.startTime, grid.fps, shades.length));
    expect(exhausted).toBe(true);
  });

  it("at 15 per second two seconds hold 30 times: the sum just short of 2 s is the end", () => {
    const { served } = serve({ startTime: 0, fps: 15, endTime: 2 }, framesAt(30, 0, 59, 33333));
    expect(served).toHaveLength(30);
    expect(served[29].timestamp).toBe(1.9333333333333331);
  });

  it("queues clones and closes what is left", () => {
    const closed: number[] = [];
    const g = new FrameGrid<number>(0, 0, 10, 1, (f) => f * 100);
    g.fill(1, 250_000);
    expect(g.pending).toBe(3);
    expect(g.take()).toEqual({ frame: 100, frameIdx: 0, timestamp: 0 });
    g.clear((f) => closed.push(f));
    expect(closed).toEqual([100, 100]);
    expect(g.pending).toBe(0);
    expect(g.exhausted).toBe(false);
  });
});

interface SamplingCases {
  toleranceUs: number;
  spans: {
    name: string;
    fps: [number, number];
    timescale: number;
    targetFps: [number, number];
    startTime: [number, number];
    startFrame: number;
    durationSec: number;
  }[];
}

const sampling = caseTable<SamplingCases>("sampling");

describe("the frame each sampling time takes (shared case table)", () => {
  it("uses the table's tolerance", () => {
    expect(BOUNDARY_TOLERANCE_US).toBe(sampling.toleranceUs);
  });

  it.each(sampling.spans)("$name", (c) => {
    const [fn, fd] = c.fps;
    const [tn, td] = c.targetFps;
    const [sn, sd] = c.startTime;
    // Frame m starts at m fd / fn s, stored in the timescale, read in whole microseconds.
    const frameStartUs = (m: number) => Math.round((((m * fd * c.timescale) / fn) * 1_000_000) / c.timescale);
    // Step k is at sn/sd + k td/tn exactly; the frame on screen then is floor(that x fn/fd).
    const expectedFrame = (k: number) => Number((BigInt(sn * tn + k * td * sd) * BigInt(fn)) / BigInt(sd * tn * fd));
    let wantCount = 0;
    while (sn * tn + wantCount * td * sd < c.durationSec * sd * tn) wantCount++;

    const grid = new FrameGrid<number>(sn / sd, c.startFrame, tn / td, c.durationSec, (m) => m);
    const wrong: string[] = [];
    let k = 0;
    for (let m = expectedFrame(0); !grid.exhausted; m++) {
      grid.fill(m, frameStartUs(m + 1));
      for (let item = grid.take(); item; item = grid.take(), k++) {
        if (item.frameIdx !== c.startFrame + k || (item.frame !== expectedFrame(k) && wrong.length < 5))
          wrong.push(`step ${k} (${item.frameIdx}) at ${item.timestamp} took frame ${item.frame}, not ${expectedFrame(k)}`);
      }
    }
    expect(wrong).toEqual([]);
    expect(k).toBe(wantCount);
  });
});
