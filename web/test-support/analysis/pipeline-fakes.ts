// Fakes of the pipeline's engines over one scripted video: a ball that moves during known
// rallies and is absent between them. The in-window worker, the <video> extractor and the native
// engine (as commands of a fake shell) all answer from the same script.
import type { FakeShell } from "@test-support/fake";
import type { ChannelRef } from "@test-support/fake/fake-args";
import type { Detection, EngineInfo, NativeFrameOutput, RunRequest } from "@/bridge/types/analysis";
import type { StartAnswer } from "@/analysis/engine/session/onnx-runner";
import type { SourceInfo } from "@/analysis/engine/protocol/worker-messages";
import type { ExtractedFrame, VideoInfo } from "@/analysis/frame-extractor";
import type { AnalysisRunner, VideoExtractor } from "@/analysis/pipeline-deps";
import type { FrameOutput, PreprocessMode, RunOptions, VideoByteSource } from "@/analysis/types";

/** Detections of the frame sampled at a time. */
export type DetectionScript = (t: number) => Detection[];

export const det = (cx: number, cy: number, pass: "full" | "crop" = "full", conf = 0.9): Detection => ({
  cx,
  cy,
  conf,
  pass,
  area: 64,
  x1: cx - 4,
  y1: cy - 4,
  x2: cx + 4,
  y2: cy + 4,
});

/**
 * A ball bouncing across the table (letterbox x 140..500, y near 330) during each rally and
 * absent otherwise; a 1280 x 720 source puts the table's letterbox box at (100,215)-(540,440).
 */
export function rallyScript(rallies: readonly [number, number][]): DetectionScript {
  return (t) => {
    if (!rallies.some(([a, b]) => t >= a && t < b)) return [];
    const phase = (t % 1.8) / 1.8;
    const x = 140 + 360 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
    const y = 330 + 30 * Math.sin(t * 7);
    return [det(Math.round(x), Math.round(y))];
  };
}

/** The table of the rally script in source pixels (top-left, top-right, bottom-right, bottom-left). */
export const TABLE_1280x720 = [
  { x: 200, y: 150 },
  { x: 1080, y: 150 },
  { x: 1080, y: 600 },
  { x: 200, y: 600 },
];

/** The engines' grid: from the start time by repeated addition of 1 / fps, up to the end (exclusive). */
export function grid(startTime: number, startFrame: number, end: number, fps: number): { frameIdx: number; timestamp: number }[] {
  const out: { frameIdx: number; timestamp: number }[] = [];
  let t = startTime;
  for (let i = startFrame; t < end; i++) {
    out.push({ frameIdx: i, timestamp: t });
    t += 1 / fps;
  }
  return out;
}

export const SOURCE_INFO: SourceInfo = {
  codec: "avc1.64001f",
  width: 1280,
  height: 720,
  durationSec: 20,
  sampleCount: 600,
  timescale: 15360,
  editOffsetSec: 0.0667,
  hardwareAcceleration: "no-preference",
};

/** How one run of a fake worker goes. */
export interface FakeRunPlan {
  answer?: StartAnswer;
  /** `nextResult` throws this before delivering the frame (once). */
  failBefore?: { frame: number; error: string };
}

/** An analysis worker's client whose runs deliver the script's frames at once. */
export class FakeRunner implements AnalysisRunner {
  readonly loads: [string, PreprocessMode][] = [];
  readonly starts: RunOptions[] = [];
  readonly sources: VideoByteSource[] = [];
  readonly pushed: number[] = [];
  stops = 0;
  terminated = false;
  loadError: string | null = null;
  /** A load waits for this. */
  loadGate: Promise<void> | null = null;
  /** Plans for the next runs, in order; a run without one decodes every frame. */
  readonly plans: FakeRunPlan[] = [];
  logCallback: ((lines: string[]) => void) | null = null;
  /** Called with each result handed out, before the caller handles it. */
  onResult: ((frame: FrameOutput) => void) | null = null;
  private queue: FrameOutput[] = [];
  private ended = false;
  private pushMode = false;
  private plan: FakeRunPlan = {};
  private received_ = 0;

  constructor(private readonly script: DetectionScript) {}

  setLogCallback(callback: ((lines: string[]) => void) | null): void {
    this.logCallback = callback;
  }

  async load(modelPath: string, preprocess: PreprocessMode): Promise<void> {
    this.loads.push([modelPath, preprocess]);
    this.logCallback?.([`[ORT] session mode for ${preprocess}`]);
    await this.loadGate;
    if (this.loadError) throw new Error(this.loadError);
  }

  async startRun(options: RunOptions, source: VideoByteSource): Promise<StartAnswer> {
    this.starts.push(options);
    this.sources.push(source);
    this.plan = this.plans.shift() ?? {};
    const answer =
      this.plan.answer ?? (options.frameSource === "seek" ? { mode: "seek", reason: "push mode asked" } : { mode: "webcodecs", info: SOURCE_INFO });
    this.ended = false;
    this.pushMode = answer.mode === "seek";
    this.queue = this.pushMode
      ? []
      : grid(options.startTime, options.startFrame, options.durationSec, options.targetFps).map((g) => this.output(g.frameIdx, g.timestamp));
    this.received_ = this.queue.length;
    return answer;
  }

  received(): number {
    return this.received_;
  }

  pushFrame(bitmap: ImageBitmap, frameIdx: number, timestamp: number, frameWait: number): void {
    bitmap.close();
    this.pushed.push(frameIdx);
    const out = this.output(frameIdx, timestamp);
    out.timings.frameWait = frameWait;
    this.queue.push(out);
  }

  endPush(): void {
    this.ended = true;
  }

  async nextResult(): Promise<FrameOutput | null> {
    await Promise.resolve();
    const fail = this.plan.failBefore;
    const next = this.queue[0];
    if (fail && (next ? next.frameIdx >= fail.frame : true) && !this.ended) {
      this.plan.failBefore = undefined;
      this.queue = [];
      throw new Error(fail.error);
    }
    if (next) {
      this.queue.shift();
      this.onResult?.(next);
      return next;
    }
    return null;
  }

  stop(): void {
    this.stops += 1;
    this.ended = true;
    this.queue = [];
  }

  terminate(): void {
    this.terminated = true;
  }

  private output(frameIdx: number, timestamp: number): FrameOutput {
    return { frameIdx, timestamp, detections: this.script(timestamp), timings: { frameWait: 1, runFull: 3 }, log: `frame ${frameIdx}` };
  }
}

/** A <video> extractor over a video of the given size and duration. */
export class FakeExtractor implements VideoExtractor {
  startTime = 0;
  startFrame = 0;
  endTime = Infinity;
  disposed = 0;
  readonly closed: number[] = [];
  readonly grabbed: number[] = [];
  /** The sequence fails at this frame with the extractor's text. */
  failAt: number | null = null;

  constructor(readonly info: Omit<VideoInfo, "totalFrames" | "fps"> & { totalFrames?: number }) {}

  setStartOffset(time: number, frame: number): void {
    this.startTime = time;
    this.startFrame = frame;
  }

  setEndTime(time: number): void {
    this.endTime = time;
  }

  async getVideoInfo(): Promise<VideoInfo> {
    const { duration, width, height } = this.info;
    return { fps: 30, totalFrames: this.info.totalFrames ?? Math.ceil(duration * 15), duration, width, height };
  }

  async *extractFramesAsBitmap(): AsyncGenerator<ExtractedFrame, void, undefined> {
    const end = Math.min(this.info.duration, this.endTime);
    for (const g of grid(this.startTime, this.startFrame, end, 15)) {
      if (g.frameIdx === this.failAt)
        throw new Error(`Seek source failed at ${g.timestamp.toFixed(2)}s (frame ${g.frameIdx}): no video frame data at ${g.timestamp.toFixed(2)}s`);
      this.grabbed.push(g.frameIdx);
      const frameIdx = g.frameIdx;
      const bitmap = { close: () => this.closed.push(frameIdx) } as unknown as ImageBitmap;
      yield { frameBitmap: bitmap, frameIdx, timestamp: g.timestamp };
    }
  }

  dispose(): void {
    this.disposed += 1;
  }
}

export interface FakeNativePlan {
  info?: Partial<EngineInfo>;
  /** `analysis_start` fails with this text. */
  startFails?: string;
  /** A "startError" of this stage and reason instead of frames. */
  startError?: { stage: "provider" | "model" | "video"; reason: string };
  /** After this many frames, the terminal event is this one instead of "ended". */
  endAfter?: { frames: number; event: Record<string, unknown> };
}

/**
 * The native engine as commands of a fake shell: the run's frames in batches of 8, one batch per
 * turn of the event loop, "stopped" after `analysis_stop`, then "ended".
 */
export function fakeNativeEngine(fake: FakeShell, script: DetectionScript, plan: FakeNativePlan = {}) {
  const requests: RunRequest[] = [];
  let stopped = false;
  fake.backend.add("analysis_engine_info", () => ({
    available: true,
    platform: "linux",
    cachedProvider: "CPU, 1 session",
    reason: null,
    backgroundSlower: false,
    ...plan.info,
  }));
  fake.backend.add("analysis_stop", () => {
    stopped = true;
    return null;
  });
  fake.backend.add("analysis_start", ({ args, send }) => {
    if (plan.startFails) throw plan.startFails;
    const request = args.payload.request as RunRequest;
    requests.push(request);
    const channel: ChannelRef = args.channel("onEvent");
    const frames: NativeFrameOutput[] = grid(request.startTime, request.startFrame, request.durationSec, request.targetFps).map((g) => ({
      ...g,
      detections: script(g.timestamp),
      timings: { runFull: 5, delivery: 1 },
      log: `frame ${g.frameIdx}`,
    }));
    let sent = 0;
    const tick = () => {
      if (plan.startError) {
        send(channel, { type: "startError", ...plan.startError });
        return;
      }
      if (stopped) {
        send(channel, { type: "stopped" });
        return;
      }
      if (plan.endAfter && sent >= plan.endAfter.frames) {
        send(channel, plan.endAfter.event);
        return;
      }
      const limit = plan.endAfter ? Math.min(frames.length, plan.endAfter.frames) : frames.length;
      const batch = frames.slice(sent, Math.min(sent + 8, limit));
      if (batch.length === 0) {
        send(channel, { type: "ended" });
        send(channel, { type: "log", lines: ["[ENGINE] run threads finished"] });
        return;
      }
      sent += batch.length;
      send(channel, { type: "results", frames: batch });
      setTimeout(tick, 0);
    };
    send(channel, { type: "log", lines: ["[ENGINE] native engine: CPU, 1 inference session (model loaded in 0.1s)"] });
    setTimeout(tick, 0);
    return requests.length;
  });
  return { requests };
}

/** A page clock that moves 5 ms each time it is read. */
export function steppingClock(stepMs = 5) {
  let t = 1000;
  return () => (t += stepMs);
}
