import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import type { FrameOutput, RunOptions } from "@/analysis/types";
import { runOptions } from "@test-support/analysis/run-options";
import type { GridFrame } from "../decode/sampling-grid";
import { type FrameLoopSteps, type HeldInfo, idleStrideFrames, idleWindowFrames, runFrameLoop } from "./frame-loop";
import { frameLog } from "./frame-log";
import { newCounters } from "./run-state";

const BASE = runOptions({ durationSec: 100, drawPreview: false, idleSampling: true, idleWindowSec: 23 / 15 });

const ball = (x = 320, y = 320): Detection => ({
  cx: x,
  cy: y,
  area: 36,
  conf: 0.9,
  x1: x - 3,
  y1: y - 3,
  x2: x + 3,
  y2: y + 3,
  pass: "full",
});

interface Frame {
  idx: number;
  closed: number;
}

interface Held extends HeldInfo {
  released: number;
}

interface Script {
  frames: number;
  /** Frame indices whose analysis finds the ball, and where. */
  balls?: Map<number, Detection> | number[];
  /** The run stops once this frame's output was emitted. */
  stopAfterEmit?: number;
  /** Analysing this frame fails. */
  failAt?: number;
  /** Clock ms spent waiting for each frame. */
  waitMs?: number;
}

/** Runs the loop over scripted frames; answers what it emitted, held, closed and released. */
async function run(opts: Partial<RunOptions>, script: Script) {
  const options = { ...BASE, ...opts };
  const counters = newCounters();
  const balls = script.balls instanceof Map ? script.balls : new Map((script.balls ?? []).map((i) => [i, ball()] as const));
  const found = (i: number) => (balls.has(i) ? [balls.get(i)!] : []);
  let clock = 0;
  let stopped = false;
  const frames: Frame[] = [];
  const helds: Held[] = [];
  const emitted: FrameOutput[] = [];
  const calls: string[] = [];

  async function* source(): AsyncGenerator<GridFrame<Frame>> {
    for (let i = options.startFrame; i < options.startFrame + script.frames; i++) {
      clock += script.waitMs ?? 0;
      const frame = { idx: i, closed: 0 };
      frames.push(frame);
      yield { frame, frameIdx: i, timestamp: i / options.targetFps };
    }
  }

  const steps: FrameLoopSteps<Frame, Held> = {
    async process(item, frameWait) {
      calls.push(`process ${item.frameIdx}`);
      if (item.frameIdx === script.failAt) throw new Error("session failed");
      counters.frames += 1;
      counters.inferences += 1;
      const detections = found(item.frameIdx);
      const timings = { frameWait, runFull: 1 };
      return { frameIdx: item.frameIdx, timestamp: item.timestamp, detections, timings, log: frameLog(item.frameIdx, item.timestamp, detections, timings) };
    },
    async hold(item, frameWait) {
      calls.push(`hold ${item.frameIdx}`);
      const h = { frameIdx: item.frameIdx, timestamp: item.timestamp, frameWait, plans: [1], released: 0 };
      helds.push(h);
      return h;
    },
    async inferHeld(h) {
      calls.push(`infer ${h.frameIdx}`);
      return { detections: found(h.frameIdx), timings: { frameWait: h.frameWait, runFull: 1 } };
    },
    release: (h) => {
      h.released += 1;
    },
    close: (f) => {
      f.closed += 1;
    },
    emit: (out) => {
      emitted.push(out);
      if (out.frameIdx === script.stopAfterEmit) stopped = true;
    },
    stopped: () => stopped,
    now: () => clock,
  };

  let error: unknown = null;
  let staticSuppressed = -1;
  try {
    staticSuppressed = (await runFrameLoop(source(), options, counters, steps)).staticSuppressed;
  } catch (e) {
    error = e;
  }
  const kinds = emitted.map((o) => (o.log.endsWith(": skip") ? `${o.frameIdx}s` : o.log.includes(" (bf)") ? `${o.frameIdx}b` : `${o.frameIdx}`));
  return { counters, emitted, kinds, frames, helds, calls, error, staticSuppressed };
}

const range = (from: number, to: number, suffix = "") => Array.from({ length: to - from + 1 }, (_, k) => `${from + k}${suffix}`);

describe("idle window and stride", () => {
  it.each([
    [{ idleWindowSec: 23 / 15, targetFps: 15 }, 23],
    [{ idleWindowSec: 0, targetFps: 15 }, 1],
    [{ idleWindowSec: 0.1, targetFps: 15 }, 2],
  ])("window %o is %i frames", (o, w) => {
    expect(idleWindowFrames(o)).toBe(w);
  });

  it.each([
    [5, 5],
    [1.4, 1],
    [1.5, 2],
    [0, 1],
  ])("stride %s is %i", (s, n) => {
    expect(idleStrideFrames({ idleStride: s })).toBe(n);
  });
});

describe("runFrameLoop", () => {
  it("goes idle after 23 frames without a hit, skips when the next sample misses and backfills when one hits", async () => {
    const r = await run({}, { frames: 40, balls: [32] });
    // Idle at 22 (the anchor); 27 misses: 23..26 become skips; 32 hits: 28..31 are backfilled first.
    expect(r.kinds).toEqual([...range(0, 22), ...range(23, 26, "s"), "27", ...range(28, 31, "b"), ...range(32, 39)]);
    expect(r.calls.filter((c) => c.startsWith("hold"))).toEqual(["hold 23", "hold 24", "hold 25", "hold 26", "hold 28", "hold 29", "hold 30", "hold 31"]);
    expect(r.counters).toMatchObject({ frames: 36, inferences: 36, skipped: 4, backfilled: 4 });
    expect(r.emitted.find((o) => o.frameIdx === 29)!.log).toBe("[00:00:01.9] frame 29 (bf): miss [full 1.0ms]");
    expect(r.emitted.find((o) => o.frameIdx === 24)).toMatchObject({ detections: [], log: "[00:00:01.6] frame 24: skip" });
    // Every frame closed once, every held input returned once.
    expect(r.frames.every((f) => f.closed === 1)).toBe(true);
    expect(r.helds.every((h) => h.released === 1)).toBe(true);
  });

  it("goes idle again a window after the last analysed hit", async () => {
    const r = await run({}, { frames: 60, balls: [32] });
    // 32 + 23 = 55 is the next anchor; 56..59 are held when the stream ends.
    expect(r.kinds.slice(-5)).toEqual(["55", "56s", "57s", "58s", "59s"]);
  });

  it("counts the window from the start frame", async () => {
    const r = await run({ startFrame: 100 }, { frames: 26 });
    expect(r.kinds.slice(22)).toEqual(["122", "123s", "124s", "125s"]);
  });

  it("analyses every frame with a stride below 1.5", async () => {
    const r = await run({ idleStride: 1.4 }, { frames: 40 });
    expect(r.kinds).toEqual(range(0, 39));
    expect(r.calls.some((c) => c.startsWith("hold"))).toBe(false);
  });

  it("analyses every frame with idle sampling off and still consults the detector", async () => {
    const balls = new Map(Array.from({ length: 6 }, (_, i) => [i, ball(100, 100)] as const));
    const r = await run({ idleSampling: false, idleIgnoreStatic: true }, { frames: 40, balls });
    expect(r.kinds).toEqual(range(0, 39));
    expect(r.counters).toMatchObject({ skipped: 0, backfilled: 0 });
    // The 5th and 6th sightings of one spot are stationary.
    expect(r.staticSuppressed).toBe(2);
  });

  it("turns frames still held at the end into skips", async () => {
    const r = await run({}, { frames: 25 });
    expect(r.kinds.slice(-3)).toEqual(["22", "23s", "24s"]);
    expect(r.counters.skipped).toBe(2);
  });

  it("carries a held frame's wait into its output", async () => {
    const r = await run({}, { frames: 25, waitMs: 7 });
    expect(r.emitted.map((o) => o.timings.frameWait)).toEqual(Array(25).fill(7));
    expect(r.emitted[24].timings).toEqual({ frameWait: 7 });
  });

  it("audits skipped frames: the model runs on them, counting those with an accepted detection", async () => {
    const square = [
      { x: 200, y: 200 },
      { x: 400, y: 200 },
      { x: 400, y: 400 },
      { x: 200, y: 400 },
    ];
    // 24 has the ball inside the area, 25 outside; 27 misses, so 23..26 are skipped.
    const balls = new Map([
      [24, ball(300, 300)],
      [25, ball(50, 50)],
    ]);
    const r = await run({ idleAudit: true, areaPolygon: square }, { frames: 28, balls });
    expect(r.kinds.slice(23)).toEqual(["23s", "24s", "25s", "26s", "27"]);
    expect(r.counters).toMatchObject({ auditFrames: 4, auditHits: 1, auditHitTimes: ["00:00:01.6"], skipped: 4, inferences: 24 });
    // A skipped frame shows no detections even when the audit found one.
    expect(r.emitted[24].detections).toEqual([]);
  });

  it("stops between frames: nothing more is emitted, held inputs go back, frames are closed", async () => {
    const r = await run({}, { frames: 40, stopAfterEmit: 10 });
    expect(r.kinds).toEqual(range(0, 10));
    expect(r.frames).toHaveLength(11);
    expect(r.frames.every((f) => f.closed === 1)).toBe(true);

    const idle = await run({}, { frames: 40, stopAfterEmit: 22 });
    expect(idle.kinds).toEqual(range(0, 22));
    expect(idle.calls.some((c) => c.startsWith("hold"))).toBe(false);
  });

  it("releases held inputs and closes the frame when analysis fails", async () => {
    const r = await run({}, { frames: 40, failAt: 27 });
    expect((r.error as Error).message).toBe("session failed");
    expect(r.kinds).toEqual(range(0, 22));
    expect(r.helds.map((h) => [h.frameIdx, h.released])).toEqual([
      [23, 1],
      [24, 1],
      [25, 1],
      [26, 1],
    ]);
    expect(r.frames.every((f) => f.closed === 1)).toBe(true);
  });
});
