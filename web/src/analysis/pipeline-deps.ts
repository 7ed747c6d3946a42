// What the pipeline reaches outside itself, with the page's own pieces as defaults (all but the
// engine choice, which the run manager's room gives); tests pass fakes.
import type { ModeStorage } from "./analysis-modes";
import { ONNXRunner, type StartAnswer } from "@/analysis/engine/session/onnx-runner";
import { FrameExtractor } from "./frame-extractor";
import { NativeRun, nativeEngineInfo, type NativeEngineDescription } from "./native-run";
import type { FrameOutput, PreprocessMode, RunOptions, VideoByteSource } from "./types";

export type AnalysisEngine = "native" | "webview";

export interface EngineChoice {
  engine: AnalysisEngine;
  reason: string;
}

/** The engine choice of the engine store: a running engine test is stopped before any analysis. */
export interface EngineChooser {
  stopTestForAnalysis(): Promise<void>;
  engineFor(): EngineChoice;
}

/** What the pipeline uses of an analysis worker's client. */
export interface AnalysisRunner {
  setLogCallback(callback: ((lines: string[]) => void) | null): void;
  load(modelPath: string, preprocess: PreprocessMode): Promise<void>;
  startRun(options: RunOptions, source: VideoByteSource): Promise<StartAnswer>;
  nextResult(): Promise<FrameOutput | null>;
  received(): number;
  pushFrame(bitmap: ImageBitmap, frameIdx: number, timestamp: number, frameWait: number): void;
  endPush(): void;
  stop(): void;
  terminate(): void;
}

export type VideoExtractor = Pick<FrameExtractor, "setStartOffset" | "setEndTime" | "getVideoInfo" | "extractFramesAsBitmap" | "dispose">;

export type NativeRunner = Pick<NativeRun, "run" | "stop">;

export interface PipelineDeps {
  engine: EngineChooser;
  nativeEngineInfo(): Promise<NativeEngineDescription>;
  createNativeRun(): NativeRunner;
  createRunner(): AnalysisRunner;
  createExtractor(video: string | Blob, targetFps: number): VideoExtractor;
  storage(): ModeStorage | null | undefined;
  /** Monotonic milliseconds (the page clock). */
  now(): number;
  /** Wall-clock time for the start line and the elapsed time. */
  wallClock(): Date;
  createObjectURL(blob: Blob): string;
  /** The page's address, against which video URLs are made absolute for the worker. */
  pageUrl(): string;
}

/** What a pipeline must be given: the engine choice, and any default it replaces. */
export type GivenPipelineDeps = Partial<PipelineDeps> & Pick<PipelineDeps, "engine">;

export const pageDeps: Omit<PipelineDeps, "engine"> = {
  nativeEngineInfo,
  createNativeRun: () => new NativeRun(),
  createRunner: () => new ONNXRunner(),
  createExtractor: (video, targetFps) => new FrameExtractor(video, targetFps),
  storage: () => globalThis.localStorage,
  now: () => performance.now(),
  wallClock: () => new Date(),
  createObjectURL: (blob) => URL.createObjectURL(blob),
  pageUrl: () => globalThis.location?.href ?? "http://localhost/",
};
