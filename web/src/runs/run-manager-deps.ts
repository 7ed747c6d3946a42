// What the run manager reaches outside itself: the store's commands, the pipeline, the native
// run journal, the clock and timers, the page's visibility and object URLs. The page's own
// pieces are the defaults (page-run-deps.ts); tests pass fakes.
import type * as commands from "@/bridge/commands";
import type { NativeFrameOutput, Point, RunEvent } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import type { TrackPoint } from "@/analysis/types";
import type { RecoveryOutcome } from "@/runs/recovery-plan";

export type RunStore = Pick<
  typeof commands,
  | "getPoi"
  | "savePoi"
  | "getLastFrameIndex"
  | "getProject"
  | "getProjects"
  | "getFrameResults"
  | "saveFrameResults"
  | "getTiming"
  | "saveTiming"
  | "getLogs"
  | "saveLogs"
  | "savePreview"
  | "updateProjectStatus"
  | "updateProjectResults"
  | "initEditSource"
>;

/** A frame taken over from a native run journal. */
export type JournalFrame = Pick<NativeFrameOutput, "frameIdx" | "timestamp" | "detections">;

/** What the manager uses of a `VideoAnalysisPipeline`. */
export interface RunPipeline {
  setShowPreview(flag: boolean): void;
  setTitle(title: string | null): void;
  setProjectId(id: string | null): void;
  setStartOffset(frame: number, time: number): void;
  setAreaPolygon(points: Point[] | null): void;
  setExistingDetections(list: TrackPoint[]): void;
  setRecovered(frames: JournalFrame[], outcome: RecoveryOutcome, onCommitted: () => Promise<unknown>): void;
  setFrameResultCallback(callback: (frameIdx: number, timestamp: number, hasBall: boolean, conf?: number, pos?: Point) => void): void;
  setCallbacks(onProgress: (percent: number, stage: string) => void, onLog: (lines: string[]) => void, onPreview?: (url: string) => void): void;
  /** `shortEnd` when the video's data ended before its declared length. */
  run(): Promise<{
    intervals: VideoInterval[];
    detections: readonly TrackPoint[];
    totalDetections: number;
    shortEnd?: { frameIdx: number; timestamp: number; durationSec: number; percent: number };
  }>;
  abort(): void;
}

/** A native run's journal as the recovery reads it. */
export interface NativeJournal {
  alive: boolean;
  frames: NativeFrameOutput[];
  end: RunEvent | null;
}

export interface RunManagerDeps {
  store: RunStore;
  createPipeline(videoSrc: string, modelPath: string): RunPipeline;
  /** Whether a failed run was interrupted (to be paused) rather than failed; gives its reason. */
  interruptionReason(error: unknown): string | null;
  /** Stops a native run of the project that is still alive and reads its journal. */
  recoverNativeRun(projectId: string): Promise<NativeJournal | null>;
  clearNativeJournal(projectId: string): Promise<void>;
  videoUrl(path: string): string;
  /** Wall-clock milliseconds. */
  now(): number;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Calls `listener` whenever the page becomes hidden; answers the function that stops it. */
  onPageHidden(listener: () => void): () => void;
  /** The Base64 text of the JPEG behind a preview's object URL. */
  readPreview(url: string): Promise<string>;
  revokeObjectURL(url: string): void;
}
