// Condenses per-frame stage times into "[TIMING]" log lines: one block per window of frames and
// one for the whole run.

export const STAGE_TIMING_KEYS = [
  "frameWait",
  "preFull",
  "runFull",
  "decFull",
  "preCrop",
  "runCrop",
  "decCrop",
  "preview",
  "delivery",
  "post",
  "total",
] as const;

export type StageTimingKey = (typeof STAGE_TIMING_KEYS)[number];

export const STAGE_TIMING_LABELS: Record<StageTimingKey, string> = {
  frameWait: "frame wait (decode/seek)",
  preFull: "preprocess full",
  runFull: "inference full",
  decFull: "decode full",
  preCrop: "preprocess crop",
  runCrop: "inference crop",
  decCrop: "decode crop",
  preview: "preview",
  delivery: "delivery",
  post: "main-thread post",
  total: "total per frame",
};

/** One frame's stage times in milliseconds; a stage that was not measured is absent. */
export type StageTimings = Partial<Record<StageTimingKey, number | null>>;

export interface TimingBucket {
  values: Map<StageTimingKey, number[]>;
  frames: number;
  wallMs: number;
}

const LABEL_WIDTH = 26;

function emptyBucket(): TimingBucket {
  return { values: new Map(), frames: 0, wallMs: 0 };
}

const measured = (value: number | null | undefined): value is number => typeof value === "number" && Number.isFinite(value);

function addToBucket(bucket: TimingBucket, timings: StageTimings): void {
  for (const key of STAGE_TIMING_KEYS) {
    const value = timings[key];
    if (!measured(value)) continue;
    const list = bucket.values.get(key);
    if (list) list.push(value);
    else bucket.values.set(key, [value]);
  }
  bucket.frames += 1;
  const total = timings.total;
  bucket.wallMs += measured(total) ? total : 0;
}

/** The element at min(n - 1, floor(0.9 n)) of the values sorted numerically. */
function p90(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(0.9 * sorted.length))] ?? 0;
}

export class StageTimingAggregator {
  readonly targetFps: number;
  readonly windowSize: number;
  private window: TimingBucket = emptyBucket();
  private readonly run: TimingBucket = emptyBucket();
  private windowStartFrame = 0;

  constructor(targetFps: number, windowSize = 1000) {
    this.targetFps = targetFps;
    this.windowSize = windowSize;
  }

  /** Adds one frame; answers the block's lines when the block is full, else null. */
  addFrame(frameIdx: number, timings: StageTimings): string[] | null {
    if (this.window.frames === 0) this.windowStartFrame = frameIdx;
    addToBucket(this.window, timings);
    addToBucket(this.run, timings);
    if (this.window.frames < this.windowSize) return null;
    const lines = this.format(this.window, `frames ${this.windowStartFrame}-${frameIdx}`);
    this.window = emptyBucket();
    return lines;
  }

  summary(): string[] {
    return this.format(this.run, "whole run");
  }

  private format(bucket: TimingBucket, label: string): string[] {
    if (bucket.frames === 0) return [`[TIMING] ${label}: no frames`];
    const videoSec = bucket.frames / this.targetFps;
    const wallSec = bucket.wallMs / 1000;
    const rate = wallSec > 0 ? bucket.frames / wallSec : 0;
    const ratio = videoSec > 0 ? wallSec / videoSec : 0;
    const lines = [
      `[TIMING] ${label}: ${bucket.frames} frames, ${rate.toFixed(2)} fps, ${wallSec.toFixed(1)}s for ` +
        `${videoSec.toFixed(1)}s of video (ratio ${ratio.toFixed(2)}x)`,
    ];
    for (const key of STAGE_TIMING_KEYS) {
      const values = bucket.values.get(key);
      if (!values || values.length === 0) continue;
      const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
      const label = STAGE_TIMING_LABELS[key].padEnd(LABEL_WIDTH);
      lines.push(`[TIMING]   ${label} avg ${mean.toFixed(1)}ms  p90 ${p90(values).toFixed(1)}ms`);
    }
    return lines;
  }
}
