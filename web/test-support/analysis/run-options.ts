// The options of an in-window test run: a 15 fps grid from 0 s, full-frame passes only, no idle
// sampling, previews on; tests override what they look at.
import type { RunOptions } from "@/analysis/types";

export function runOptions(overrides: Partial<RunOptions> = {}): RunOptions {
  return {
    startTime: 0,
    startFrame: 0,
    targetFps: 15,
    durationSec: 1,
    areaPolygon: null,
    drawPreview: true,
    frameSource: "auto",
    cropOnlyWithRoi: false,
    idleSampling: false,
    idleWindowSec: 2,
    idleStride: 5,
    idleIgnoreStatic: false,
    idleKeepAliveSec: 2,
    idleHitMinConf: 0.5,
    idleAudit: false,
    ...overrides,
  };
}
