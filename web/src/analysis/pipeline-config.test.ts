import { describe, expect, it } from "vitest";

import { ANALYSIS_MODES } from "./analysis-modes";
import { buildRunOptions, DEFAULT_PIPELINE_CONFIG, effectiveFps, planStretches } from "./pipeline-config";

describe("the engines' run options", () => {
  it("carry the mode's savings and the tracker's windows", () => {
    const options = buildRunOptions(DEFAULT_PIPELINE_CONFIG, ANALYSIS_MODES.audit, 15, null, { startTime: 2, startFrame: 30, end: 60 }, true);
    expect(options).toEqual({
      startTime: 2,
      startFrame: 30,
      targetFps: 15,
      durationSec: 60,
      areaPolygon: null,
      drawPreview: true,
      frameSource: "auto",
      decodeFromFileStart: false,
      cropOnlyWithRoi: false,
      idleSampling: true,
      idleIgnoreStatic: true,
      idleAudit: true,
      idleWindowSec: 1.5,
      idleStride: 5,
      idleKeepAliveSec: 1.5,
      idleHitMinConf: 0,
    });
    const area = [{ x: 1, y: 2 }];
    expect(
      buildRunOptions(DEFAULT_PIPELINE_CONFIG, ANALYSIS_MODES.optimized, 15, area, { startTime: 0, startFrame: 0, end: 1 }, false, "seek", true),
    ).toMatchObject({ areaPolygon: area, frameSource: "seek", decodeFromFileStart: true, drawPreview: false });
  });

  it("sample at 15 per second, capped by the video's rate", () => {
    expect(effectiveFps(DEFAULT_PIPELINE_CONFIG, 30)).toBe(15);
    expect(effectiveFps(DEFAULT_PIPELINE_CONFIG, 0)).toBe(15);
    expect(effectiveFps({ ...DEFAULT_PIPELINE_CONFIG, targetFps: 60 }, 0)).toBe(30);
  });
});

describe("the stretches of the in-window engine", () => {
  it("keep 899 frames left in one stretch to the video's end", () => {
    expect(planStretches({ frame: 0, time: 0 }, 899, 59.9, 15, 2)).toEqual([{ startTime: 0, startFrame: 0, end: 59.9 }]);
  });

  it("split 900 frames left in halves at a time reached by repeated addition", () => {
    let split = 0;
    for (let i = 0; i < 450; i++) split += 1 / 15;
    expect(split).not.toBe(30);
    expect(planStretches({ frame: 0, time: 0 }, 900, 60, 15, 2)).toEqual([
      { startTime: 0, startFrame: 0, end: split },
      { startTime: split, startFrame: 450, end: 60 },
    ]);
  });

  it("count the frames left from a resume frame, and never split for one worker", () => {
    const [first, second] = planStretches({ frame: 100, time: 100 / 15 }, 1001, 66.7, 15, 2);
    expect([first.startFrame, second.startFrame]).toEqual([100, 551]);
    expect(planStretches({ frame: 101, time: 0 }, 1000, 66.7, 15, 2)).toHaveLength(1);
    expect(planStretches({ frame: 0, time: 0 }, 5000, 400, 15, 1)).toHaveLength(1);
  });
});
