import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import { frameGeometry } from "../model/geometry";
import { planPasses } from "../model/pass-planning";
import { errorText, fmtTimestamp, frameLog, idleSamplingLine, passesLine, skipLog, stationaryLine, summaryLines } from "./frame-log";
import { newCounters } from "./run-state";

const det = (conf: number, cx: number, cy: number, pass: Detection["pass"] = "full"): Detection => ({
  cx,
  cy,
  area: 36,
  conf,
  x1: cx - 3,
  y1: cy - 3,
  x2: cx + 3,
  y2: cy + 3,
  pass,
});

describe("fmtTimestamp", () => {
  it.each([
    [0, "00:00:00.0"],
    [0.05, "00:00:00.1"],
    // Rounded to tenths before splitting: no "01.10", no "00:00:60.0".
    [1.96, "00:00:02.0"],
    [59.95, "00:01:00.0"],
    [3599.96, "01:00:00.0"],
    [3661.25, "01:01:01.3"],
    [12.34, "00:00:12.3"],
    [363_600, "101:00:00.0"],
    [-0.5, "00:00:00.0"],
    [Number.NaN, "00:00:00.0"],
  ])("%s s", (s, text) => {
    expect(fmtTimestamp(s)).toBe(text);
  });
});

describe("frame lines", () => {
  it.each([
    ["a miss", [], { runFull: 12.34 }, "", "[00:00:01.0] frame 15: miss [full 12.3ms]"],
    ["no pass times", [], {}, "", "[00:00:01.0] frame 15: miss []"],
    [
      "the first three detections of four, both passes",
      [det(0.91234, 320, 200), det(0.8, 10, 20, "crop"), det(0.7, 1, 2), det(0.6, 3, 4)],
      { runFull: 5, runCrop: 7.25 },
      "",
      "[00:00:01.0] frame 15: 4 det, 0.912@(320,200)/full 0.800@(10,20)/crop 0.700@(1,2)/full [full 5.0ms crop 7.3ms]",
    ],
    ["a backfilled frame", [det(0.5, 7, 8, "crop")], { runCrop: 1 }, " (bf)", "[00:00:01.0] frame 15 (bf): 1 det, 0.500@(7,8)/crop [crop 1.0ms]"],
  ])("%s", (_, detections, timings, tag, text) => {
    expect(frameLog(15, 1, detections as Detection[], timings, tag)).toBe(text);
  });

  it("marks a detection without its pass", () => {
    const d = { ...det(0.6, 1, 2), pass: undefined } as unknown as Detection;
    expect(frameLog(0, 0, [d], { runFull: 1 })).toBe("[00:00:00.0] frame 0: 1 det, 0.600@(1,2)/? [full 1.0ms]");
  });

  it("writes a skipped frame", () => {
    expect(skipLog(42, 2.8)).toBe("[00:00:02.8] frame 42: skip");
  });
});

describe("passesLine", () => {
  const fg = frameGeometry({ width: 1920, height: 1080 });
  // A 200 x 100 frame-pixel area (860..1060, 490..590) in the 640 canvas.
  const area = [
    [860, 490],
    [1060, 490],
    [1060, 590],
    [860, 590],
  ].map(([x, y]) => ({ x: x * fg.scale + fg.offsetX, y: y * fg.scale + fg.offsetY }));

  it.each([
    ["no area", null, false, "[PASSES] full (no ROI crop)"],
    ["three vertices", area.slice(0, 3), false, "[PASSES] full (no ROI crop)"],
    ["an area", area, false, "[PASSES] full+crop; ROI crop 320x320px at (800,380), canvas rect (267,267)-(373,373), magnification 1.600"],
    ["an area, crop only", area, true, "[PASSES] crop; ROI crop 320x320px at (800,380), canvas rect (267,267)-(373,373), magnification 1.600"],
  ])("%s", (_, areaPolygon, cropOnlyWithRoi, text) => {
    expect(passesLine(planPasses(fg, { areaPolygon, cropOnlyWithRoi }), fg)).toBe(text);
  });
});

describe("run lines", () => {
  const idle = { idleWindowSec: 1.5, idleStride: 2.5, idleIgnoreStatic: false, idleAudit: false };

  it.each([
    [idle, "[IDLE] sampling on: window 1.50s, stride 2.5"],
    [{ ...idle, idleStride: 5, idleIgnoreStatic: true }, "[IDLE] sampling on: window 1.50s, stride 5, stationary detections ignored"],
    [{ ...idle, idleIgnoreStatic: true, idleAudit: true }, "[IDLE] sampling on: window 1.50s, stride 2.5, stationary detections ignored, audit on"],
  ])("idle line %#", (opts, text) => {
    expect(idleSamplingLine(opts)).toBe(text);
  });

  it("sums a run without idle sampling", () => {
    const c = { ...newCounters(), frames: 75, inferences: 150 };
    expect(summaryLines(c, { idleAudit: false })).toEqual(["[INFERENCE] 150 inferences for 75 sampled frames (2.00 per frame), skipped 0, backfilled 0"]);
  });

  it("counts skipped frames among the sampled ones", () => {
    const c = { ...newCounters(), frames: 4, inferences: 5, skipped: 2, backfilled: 1 };
    expect(summaryLines(c, { idleAudit: false })[0]).toBe("[INFERENCE] 5 inferences for 6 sampled frames (0.83 per frame), skipped 2, backfilled 1");
    expect(summaryLines(newCounters(), { idleAudit: false })[0]).toBe(
      "[INFERENCE] 0 inferences for 0 sampled frames (0.00 per frame), skipped 0, backfilled 0",
    );
  });

  it("adds the audit, listing at most the first 20 hit times", () => {
    const times = Array.from({ length: 25 }, (_, i) => fmtTimestamp(i));
    const c = { ...newCounters(), skipped: 30, auditFrames: 30, auditHits: 25, auditHitTimes: times };
    expect(summaryLines(c, { idleAudit: true })[1]).toBe(
      `[AUDIT] idle-skipped frames with an accepted detection: 25 of 30 (first: ${times.slice(0, 20).join(", ")})`,
    );
    expect(summaryLines({ ...c, auditHits: 0, auditHitTimes: [] }, { idleAudit: true })[1]).toBe(
      "[AUDIT] idle-skipped frames with an accepted detection: 0 of 30",
    );
  });

  it("counts stationary detections", () => {
    expect(stationaryLine(7)).toBe("[IDLE] stationary detections ignored for idle decisions: 7");
  });
});

describe("errorText", () => {
  const withStack = (message: string, stack: string | undefined, name = "Error") => {
    const e = new Error(message);
    e.name = name;
    e.stack = stack;
    return e;
  };

  it.each([
    [
      "a V8 stack: the header line dropped",
      withStack("boom", "Error: boom\n    at a (w.js:1:1)\n    at b (w.js:2:1)\n    at c (w.js:3:1)\n    at d (w.js:4:1)"),
      "boom @ at a (w.js:1:1) | at b (w.js:2:1) | at c (w.js:3:1)",
    ],
    [
      "a JavaScriptCore stack: no header, the first call kept",
      withStack("boom", "a@w.js:1:1\nb@w.js:2:1\nc@w.js:3:1\nd@w.js:4:1\n"),
      "boom @ a@w.js:1:1 | b@w.js:2:1 | c@w.js:3:1",
    ],
    ["a named error over several lines", withStack("bad\nshape", "TypeError: bad\nshape\n    at a (w.js:1:1)", "TypeError"), "bad\nshape @ at a (w.js:1:1)"],
    ["an error without a message", withStack("", "Error\n    at a (w.js:1:1)"), " @ at a (w.js:1:1)"],
    ["no stack", withStack("plain", undefined), "plain"],
    ["a stack of the header only", withStack("plain", "Error: plain"), "plain"],
    ["a thrown text", "just text", "just text"],
  ])("%s", (_, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
