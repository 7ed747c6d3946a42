// One analysed frame, the same for every frame source: the play-area filter, the tracker, the
// track, the coverage of the sources, the audit counters, progress and stage timings.
import type { Detection, Point, Timings } from "@/bridge/types/analysis";
import { type PlayArea, pointInPolygon } from "./area-geometry";
import type { ProgressReporter } from "./pipeline-reports";
import type { StageTimingAggregator } from "./stage-timings";
import type { BallTracker, TrackedFrame } from "./tracker";
import type { TrackPoint } from "./types";

/** A frame as any source delivers it; the worker's and the native records both fit. */
export interface HandledFrame {
  frameIdx: number;
  timestamp: number;
  detections: Detection[];
  timings?: Timings | null;
  log?: string;
  previewBlob?: Blob;
}

/** Which source delivered which frames. */
export interface CoverageRecord {
  source: string;
  first: number;
  last: number;
  frames: number;
  withDetections: number;
}

export type FrameResultCallback = (frameIdx: number, timestamp: number, hasBall: boolean, conf?: number, pos?: Point) => void;

export interface FrameHandlerSetup {
  tracker: BallTracker;
  playArea: PlayArea;
  /** The widened play area in letterbox space; null without an area. */
  area: Point[] | null;
  fps: number;
  startFrame: number;
  startTime: number;
  totalFrames: number;
  existing: readonly TrackPoint[];
  aggregator: StageTimingAggregator;
  progress: ProgressReporter;
  log(line: string): void;
  flush(): void;
  now(): number;
  preview(blob: Blob): void;
  frameResult(): FrameResultCallback | null;
}

const AUDIT_SAMPLES = 30;
const CROP_NEAR_PX = 4;

export class FrameHandler {
  readonly track: TrackPoint[];
  readonly coverage: CoverageRecord[] = [];
  handled = 0;
  /** The latest frame handled (index and grid time); null before the first. */
  latest: { frameIdx: number; timestamp: number } | null = null;
  nextFrame: number;
  nextTime: number;
  /** Frames a second worker has already received, counted into the progress. */
  extraProgress: () => number = () => 0;
  trackedWithPass = 0;
  fullPassOnly = 0;
  readonly fullPassSamples: string[] = [];
  private lastHandledAt: number;

  constructor(private readonly s: FrameHandlerSetup) {
    this.track = [...s.existing];
    this.nextFrame = s.startFrame;
    this.nextTime = s.startTime;
    this.lastHandledAt = s.now();
  }

  /** Starts a coverage record; the frames handled from now on count into it. */
  openCoverage(source: string): void {
    this.coverage.push({ source, first: -1, last: -1, frames: 0, withDetections: 0 });
  }

  removeCoverage(source: string): void {
    const i = this.coverage.findIndex((c) => c.source === source);
    if (i >= 0) this.coverage.splice(i, 1);
  }

  handle(f: HandledFrame): void {
    const started = this.s.now();
    if (f.log) this.s.log(f.log);
    if (f.previewBlob) this.s.preview(f.previewBlob);

    const accepted = (f.detections ?? []).filter((d) => this.accept(d));
    for (const d of accepted) this.s.playArea.add(d.cx, d.cy);
    this.countCoverage(f.frameIdx, accepted.length > 0);

    let answer: TrackedFrame | null = null;
    try {
      answer = this.s.tracker.update(accepted, f.frameIdx, f.timestamp);
    } catch (error) {
      this.s.log(`[ERROR] Tracker update failed: ${error instanceof Error ? error.message : String(error)}`);
    }
    const ball = answer?.hasBall && answer.pos ? answer : null;
    if (ball && !ball.predicted) this.audit(f.timestamp, ball.pos!, accepted);
    this.track.push(ball ? { timestamp: f.timestamp, hasBall: true, conf: ball.conf, pos: ball.pos! } : { timestamp: f.timestamp, hasBall: false });

    this.nextFrame = f.frameIdx + 1;
    this.nextTime = f.timestamp + 1 / this.s.fps;
    if (!this.latest || f.timestamp > this.latest.timestamp) this.latest = { frameIdx: f.frameIdx, timestamp: f.timestamp };
    if (ball) this.s.frameResult()?.(f.frameIdx, f.timestamp, true, ball.conf, ball.pos!);
    else this.s.frameResult()?.(f.frameIdx, f.timestamp, false);

    const reached = Math.max(f.frameIdx + 1, this.s.startFrame + this.handled + 1 + this.extraProgress());
    this.s.progress.report(Math.min(100, Math.floor((reached / this.s.totalFrames) * 100)), "inference");

    const now = this.s.now();
    const lines = this.s.aggregator.addFrame(f.frameIdx, { ...f.timings, post: now - started, total: now - this.lastHandledAt });
    this.lastHandledAt = now;
    for (const line of lines ?? []) this.s.log(line);
    this.handled += 1;
    this.s.flush();
  }

  /** The "[COVERAGE]" lines, and the "[AUDIT]" line when asked for. */
  summaryLines(withAudit: boolean): string[] {
    const lines = this.coverage
      .filter((c) => c.frames > 0)
      .map((c) => `[COVERAGE] frames ${c.first}-${c.last}: ${c.source}, ${c.frames} frames, ${c.withDetections} with detections`);
    if (withAudit) {
      const samples = this.fullPassSamples.length > 0 ? ` (first: ${this.fullPassSamples.join(", ")})` : "";
      lines.push(`[AUDIT] tracked detections produced only by the full-frame pass: ${this.fullPassOnly} of ${this.trackedWithPass}${samples}`);
    }
    return lines;
  }

  private accept(d: Detection): boolean {
    if (this.s.area) {
      if (pointInPolygon({ x: d.cx, y: d.cy }, this.s.area)) return true;
      this.s.log(`[DEBUG] Detection (${d.cx},${d.cy}) rejected - outside ROI`);
      return false;
    }
    return !this.s.playArea.isOutOfBounds(d.cx, d.cy);
  }

  private countCoverage(frameIdx: number, withDetections: boolean): void {
    const record = this.coverage[this.coverage.length - 1];
    if (!record) return;
    if (record.first === -1) record.first = frameIdx;
    record.last = frameIdx;
    record.frames += 1;
    if (withDetections) record.withDetections += 1;
  }

  private audit(timestamp: number, pos: Point, accepted: readonly Detection[]): void {
    const chosen = accepted.find((d) => d.cx === pos.x && d.cy === pos.y);
    if (!chosen?.pass) return;
    this.trackedWithPass += 1;
    if (chosen.pass !== "full") return;
    const nearCrop = accepted.some((d) => d.pass === "crop" && Math.hypot(d.cx - chosen.cx, d.cy - chosen.cy) <= CROP_NEAR_PX);
    if (nearCrop) return;
    this.fullPassOnly += 1;
    if (this.fullPassSamples.length < AUDIT_SAMPLES) {
      this.fullPassSamples.push(`${timestamp.toFixed(2)}s@(${chosen.cx},${chosen.cy})`);
    }
  }
}
