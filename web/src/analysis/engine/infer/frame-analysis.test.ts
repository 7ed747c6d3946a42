import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import type { RunOptions } from "@/analysis/types";
import { runOptions } from "@test-support/analysis/run-options";
import { FrameAnalyser, type PassOps, type RunScope } from "./frame-analysis";
import { frameGeometry } from "../model/geometry";
import type { PassPlan } from "../model/pass-planning";
import { type PreviewFrame, PreviewMaker } from "./preview";
import { newCounters } from "./run-state";

const OPTS = runOptions({ durationSec: 10 });

const FRAME = { width: 1920, height: 1080, name: "frame" } as unknown as PreviewFrame;
const fg = frameGeometry(FRAME);
// A 200 x 100 frame-pixel area: the frame gets a full and a crop pass.
const AREA = [
  [860, 490],
  [1060, 490],
  [1060, 590],
  [860, 590],
].map(([x, y]) => ({ x: x * fg.scale + fg.offsetX, y: y * fg.scale + fg.offsetY }));

const det = (conf: number, pass: Detection["pass"]): Detection => ({
  cx: 300,
  cy: 300,
  area: 36,
  conf,
  x1: 297,
  y1: 297,
  x2: 303,
  y2: 303,
  pass,
});

/** Fake session ops over a clock that each step advances by a fixed amount, logging every call. */
function setup(opts: Partial<RunOptions> = {}) {
  let clock = 0;
  const calls: string[] = [];
  const pool: string[] = [];
  let made = 0;
  const ops: PassOps<typeof FRAME, string> = {
    upload: () => {
      calls.push("upload");
    },
    preparePass: (_, plan) => {
      clock += 2;
      calls.push(`prepare ${plan.pass}`);
      return `input ${plan.pass}`;
    },
    prepareHeld: (_, plan, held) => {
      clock += 2;
      calls.push(`prepareHeld ${plan.pass} -> ${held}`);
    },
    loadPrepared: (held) => {
      clock += 1;
      calls.push(`load ${held}`);
      return held;
    },
    runPass: async (plan: PassPlan, _fg, input) => {
      clock += plan.pass === "full" ? 10 : 20;
      calls.push(`run ${plan.pass} on ${String(input)}`);
      const result = { detections: [det(plan.pass === "full" ? 0.6 : 0.8, plan.pass)], run: plan.pass === "full" ? 10 : 20, dec: 0.5 };
      clock += 0.5;
      return result;
    },
    acquirePrepared: () => pool.pop() ?? `held#${made++}`,
    releasePrepared: (held) => {
      pool.push(held);
    },
  };
  const drawn: { boxes: number; frame: unknown }[] = [];
  const previews = new PreviewMaker();
  previews.generatePreview = async (frame, detections) => {
    clock += 3;
    drawn.push({ boxes: detections.length, frame });
    return new Blob(["jpeg"]);
  };
  const logs: string[][] = [];
  const scope: RunScope = { opts: { ...OPTS, areaPolygon: AREA, ...opts }, counters: newCounters(), log: (l) => logs.push(l) };
  const analyser = new FrameAnalyser(ops, previews, () => clock);
  return { analyser, ops, scope, calls, logs, drawn, pool };
}

describe("FrameAnalyser.processFrame", () => {
  it("runs the full pass, then the crop pass, merging their detections by confidence", async () => {
    const s = setup();
    const out = await s.analyser.processFrame(s.scope, FRAME, 30, 2, 4.5);
    expect(s.calls).toEqual(["upload", "prepare full", "run full on input full", "prepare crop", "run crop on input crop"]);
    expect(out.detections.map((d) => d.pass)).toEqual(["crop", "full"]);
    expect(out.timings).toEqual({ frameWait: 4.5, preFull: 2, runFull: 10, decFull: 0.5, preCrop: 2, runCrop: 20, decCrop: 0.5, preview: 3 });
    expect(out.log).toBe("[00:00:02.0] frame 30: 2 det, 0.800@(300,300)/crop 0.600@(300,300)/full [full 10.0ms crop 20.0ms]");
    expect(s.scope.counters).toMatchObject({ frames: 1, inferences: 2 });
  });

  it("posts the passes line once per run, with the first frame", async () => {
    const s = setup();
    await s.analyser.processFrame(s.scope, FRAME, 0, 0, 0);
    await s.analyser.processFrame(s.scope, FRAME, 1, 1 / 15, 0);
    expect(s.logs).toEqual([["[PASSES] full+crop; ROI crop 320x320px at (800,380), canvas rect (267,267)-(373,373), magnification 1.600"]]);
  });

  it.each([
    [true, 0, true],
    [true, 15, true],
    [true, 16, false],
    [false, 30, false],
  ])("drawPreview %s, frame %i: preview %s", async (drawPreview, frameIdx, made) => {
    const s = setup({ drawPreview });
    const out = await s.analyser.processFrame(s.scope, FRAME, frameIdx, 0, 0);
    expect(out.previewBlob !== undefined).toBe(made);
    expect("preview" in out.timings).toBe(made);
    if (made) expect(s.drawn).toEqual([{ boxes: 2, frame: FRAME }]);
  });
});

describe("FrameAnalyser holding", () => {
  it("holds a frame's passes in pooled inputs and its preview without boxes, then runs them later", async () => {
    const s = setup({ cropOnlyWithRoi: true });
    const held = await s.analyser.holdFrame(s.scope, FRAME, 45, 3, 6);
    expect(held).toMatchObject({ frameIdx: 45, timestamp: 3, frameWait: 6, inputs: ["held#0"] });
    expect(held.plans.map((p) => p.pass)).toEqual(["crop"]);
    expect(s.drawn).toEqual([{ boxes: 0, frame: FRAME }]);
    expect(s.scope.counters.frames).toBe(0);

    const { detections, timings } = await s.analyser.inferHeld(held);
    expect(detections.map((d) => d.pass)).toEqual(["crop"]);
    expect(timings).toEqual({ frameWait: 6, preCrop: 1, runCrop: 20, decCrop: 0.5 });
    expect(s.calls).toEqual(["upload", "prepareHeld crop -> held#0", "load held#0", "run crop on held#0"]);

    s.analyser.releaseHeld(held);
    expect(s.pool).toEqual(["held#0"]);
    expect(held.inputs).toEqual([]);
  });

  it("gives the inputs back when preparing a held frame fails", async () => {
    const s = setup();
    s.ops.prepareHeld = (_, plan) => {
      if (plan.pass === "crop") throw new Error("no 2d context");
    };
    await expect(s.analyser.holdFrame(s.scope, FRAME, 1, 0, 0)).rejects.toThrow("no 2d context");
    expect(s.pool.sort()).toEqual(["held#0", "held#1"]);
  });
});
