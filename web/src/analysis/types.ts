// Page-side records of the analysis. Positions are in the 640 x 640 letterbox space of the full frame.
import type { Detection, Point, RunRequest, Timings } from "@/bridge/types/analysis";

export type { Detection, Point };

/** An axis-aligned box; points on its edges are inside. */
export interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/**
 * One analysed frame's tracker answer as the rally classification reads it. `conf` is 0 for a
 * predicted position; `conf` and `pos` may be missing (or null, when rebuilt from stored rows).
 */
export interface TrackPoint {
  /** Seconds of video. */
  timestamp: number;
  hasBall: boolean;
  conf?: number | null;
  pos?: Point | null;
}

/**
 * Options of one in-window run (every number double precision): the native request's keys
 * without what only the native engine reads, plus the in-window engine's own.
 */
export type RunOptions = Omit<RunRequest, "videoPath" | "title" | "totalFrames" | "projectId"> & {
  /** "seek" makes the run take pushed frames from the start. */
  frameSource: "auto" | "seek";
  /** Decode from the file's first sample instead of a sync sample near `startTime`. */
  decodeFromFileStart?: boolean;
  /** Run the model on idle-skipped frames too, for the audit count only. */
  idleAudit: boolean;
};

/** What a run reads: a URL answering Range requests, or a local file. */
export type VideoByteSource = { kind: "url"; url: string } | { kind: "file"; file: Blob };

/** "gpu" asks for shader preprocessing; anything else (callers use "canvas") means canvas. */
export type PreprocessMode = "gpu" | "canvas" | (string & {});

/** Stage times of one in-window frame in milliseconds: the native keys without `delivery`. */
export type WorkerStageTimings = Omit<Timings, "delivery" | "frameWait"> & { frameWait: number };

/** One sampled frame of an in-window run; the preview travels as a JPEG blob. */
export interface FrameOutput {
  frameIdx: number;
  /** The grid time in seconds, not the frame's presentation time. */
  timestamp: number;
  /** Highest confidence first. */
  detections: Detection[];
  timings: WorkerStageTimings;
  log: string;
  previewBlob?: Blob;
}
