// The messages between the page and an analysis worker: requests in, responses out. Every
// message is an object whose `type` names it.
import type { FrameOutput, PreprocessMode, RunOptions, VideoByteSource } from "@/analysis/types";
import type { DecodeSourceInfo } from "../decode/decode-source";
import type { SessionMode } from "../session/model-session";

export type { SessionMode };

/** The video the worker decodes itself, as `sourceInfo` reports it. */
export type SourceInfo = DecodeSourceInfo;

/** Timed inferences on the synthetic frame: wall times in ms and one score per query. */
export interface BenchmarkResult {
  ms: number[];
  scores: number[];
  sessionMode: SessionMode;
}

export type AnalysisWorkerRequest =
  | { type: "load"; modelPath: string; preprocess: PreprocessMode }
  | { type: "start"; runId: number; options: RunOptions; source: VideoByteSource }
  | { type: "benchmark"; runs: number }
  | {
      type: "pushFrame";
      runId: number;
      /** Transferred; the worker closes it once the frame is done. */
      frameBitmap: ImageBitmap;
      frameIdx: number;
      timestamp: number;
      frameWait: number;
    }
  | { type: "pushEnd"; runId: number }
  | { type: "stop"; runId: number };

export type AnalysisWorkerResponse =
  | { type: "loaded"; logs: string[] }
  /** `logs` only for load failures, `runId` only for run failures. */
  | { type: "error"; error: string; logs?: string[]; runId?: number }
  /** Run information and summaries; carries no run id. */
  | { type: "log"; lines: string[] }
  | { type: "sourceInfo"; runId: number; info: SourceInfo }
  | { type: "sourceUnsupported"; runId: number; reason: string }
  /** In `frameIdx` order. */
  | { type: "results"; runId: number; frames: FrameOutput[] }
  | { type: "ended"; runId: number }
  | { type: "benchmarkResult"; result: BenchmarkResult };

export type RequestOf<T extends AnalysisWorkerRequest["type"]> = Extract<AnalysisWorkerRequest, { type: T }>;
export type ResponseOf<T extends AnalysisWorkerResponse["type"]> = Extract<AnalysisWorkerResponse, { type: T }>;
