// Wire types of the native analysis commands and of a run's channel messages.

/** A vertex in the 640 x 640 letterbox space of the full frame. */
export interface Point {
  x: number;
  y: number;
}

/** One detection in the full frame's 640 x 640 letterbox space. */
export interface Detection {
  cx: number;
  cy: number;
  area: number;
  conf: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  pass: "full" | "crop";
}

/** Stage times of one frame in milliseconds; unmeasured stages are absent. */
export interface Timings {
  frameWait?: number;
  preFull?: number;
  runFull?: number;
  decFull?: number;
  preCrop?: number;
  runCrop?: number;
  decCrop?: number;
  preview?: number;
  delivery?: number;
}

/** One sampled frame of a native run. */
export interface NativeFrameOutput {
  frameIdx: number;
  timestamp: number;
  detections: Detection[];
  timings: Timings;
  log: string;
  /** Base64 JPEG; absent when the frame has no preview. */
  previewJpeg?: string;
}

/** The request of `analysis_start`; `durationSec` is the end of the sampled span, not a length. */
export interface RunRequest {
  videoPath: string;
  startTime: number;
  startFrame: number;
  targetFps: number;
  durationSec: number;
  areaPolygon: Point[] | null;
  drawPreview: boolean;
  cropOnlyWithRoi: boolean;
  idleSampling: boolean;
  idleWindowSec: number;
  idleStride: number;
  idleIgnoreStatic: boolean;
  idleKeepAliveSec: number;
  idleHitMinConf: number;
  title: string | null;
  totalFrames: number | null;
  projectId: string | null;
}

/** The messages of a run's channel. "interrupted" is understood but never sent natively. */
export type RunEvent =
  | { type: "log"; lines: string[] }
  | { type: "results"; frames: NativeFrameOutput[] }
  | { type: "startError"; stage: "provider" | "model" | "video"; reason: string }
  | { type: "error"; error: string }
  | { type: "ended" }
  | { type: "stopped" }
  | { type: "interrupted"; reason?: string };

/** The answer of `analysis_recover`. */
export interface RecoverResult {
  alive: boolean;
  journal: {
    startFrame: number;
    startTime: number;
    frames: NativeFrameOutput[];
    end: RunEvent | null;
  } | null;
}

/** The answer of `analysis_engine_info`. */
export interface EngineInfo {
  available: boolean;
  platform: string;
  cachedProvider: string | null;
  reason: string | null;
  backgroundSlower: boolean;
}

export interface ReferenceScore {
  query: number;
  score: number;
}

/** The answer of `analysis_benchmark`. */
export interface NativeBenchmark {
  provider: string;
  sessions: number;
  throughput: number;
  benchmarked: boolean;
  reference: ReferenceScore[];
}

/** The answer of `analysis_engine_selection_get`; the record is the page's own, stored opaquely. */
export interface EngineSelection<Record = unknown> {
  record: Record | null;
  key: string;
  keyMatches: boolean;
}

/** The payload of the "engine-test-progress" event. */
export interface EngineTestProgress {
  done: number;
  total: number;
}
