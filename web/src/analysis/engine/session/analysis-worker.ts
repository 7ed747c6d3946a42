// The analysis worker's message handling: loading the model, runs over the worker's own decoded
// frames or over frames pushed by the page, stopping, and the benchmark. Every use of the one
// session (frames, held frames, pushed frames, benchmarks) takes its turn in one queue, so that no
// two uses overwrite the shared input; pushed frames and their end keep their arrival order there.
import type { PreprocessMode, RunOptions, VideoByteSource } from "@/analysis/types";
import type { AnalysisWorkerRequest, AnalysisWorkerResponse, RequestOf } from "../protocol/worker-messages";
import { type BenchmarkSession, runBenchmark } from "./measure";
import { UnsupportedSourceError } from "../decode/decode-source";
import type { FrameAnalyser, HeldFrame, RunScope } from "../infer/frame-analysis";
import { type FrameLoopSteps, runFrameLoop } from "../infer/frame-loop";
import type { PreviewFrame } from "../infer/preview";
import { ResultBatcher } from "../infer/result-batcher";
import { errorText, idleSamplingLine, messageOf, stationaryLine, summaryLines } from "../infer/frame-log";
import { type FrameSource, type RunState, newCounters } from "../infer/run-state";
import { SerialQueue } from "../infer/serial-queue";

export const SEEK_FORCED_REASON = "seek source forced by configuration";

/** Decoded and pushed frames alike: measured, drawn, then closed. */
export type WorkerFrame = PreviewFrame & { close(): void };

export type LoadAnswer = { ok: true; logs: string[] } | { ok: false; logs: string[]; error: string };

/** The worker's platform and its session, handed to the message handling. */
export interface WorkerHost<F extends WorkerFrame, P> {
  post(message: AnalysisWorkerResponse): void;
  /** A monotonic clock in ms. */
  now(): number;
  loadModel(modelPath: string, preprocess: PreprocessMode): Promise<LoadAnswer>;
  /** The decode source of a run; an `UnsupportedSourceError` sends the run to push mode. */
  openSource(source: VideoByteSource): Promise<FrameSource<F>>;
  analyser: FrameAnalyser<F, P>;
  /** The loaded session as the benchmark uses it; none before a load succeeded. */
  benchmarkSession(): BenchmarkSession | null;
}

export class AnalysisWorker<F extends WorkerFrame, P> {
  private current: RunState<F> | null = null;
  private readonly queue = new SerialQueue();

  constructor(private readonly host: WorkerHost<F, P>) {}

  /** Dispatches one request; the work goes on asynchronously. Unknown types are ignored. */
  handle(message: AnalysisWorkerRequest): void {
    switch (message?.type) {
      case "load":
        void this.queue.run(() => this.loadModel(message.modelPath, message.preprocess));
        break;
      case "start":
        void this.startRun(message.runId, message.options, message.source);
        break;
      case "benchmark":
        void this.queue.run(() => this.benchmark(message.runs));
        break;
      case "pushFrame":
        void this.queue.run(() => this.handlePush(message));
        break;
      case "pushEnd":
        void this.queue.run(() => this.pushEnd(message.runId));
        break;
      case "stop":
        this.stop(message.runId);
        break;
    }
  }

  private post(message: AnalysisWorkerResponse): void {
    this.host.post(message);
  }

  private async loadModel(modelPath: string, preprocess: PreprocessMode): Promise<void> {
    try {
      const answer = await this.host.loadModel(modelPath, preprocess);
      if (answer.ok) this.post({ type: "loaded", logs: answer.logs });
      else this.post({ type: "error", error: answer.error, logs: answer.logs });
    } catch (e) {
      this.post({ type: "error", error: messageOf(e), logs: [] });
    }
  }

  private async benchmark(runs: number): Promise<void> {
    try {
      const result = await runBenchmark(this.host.benchmarkSession(), runs, () => this.host.now());
      this.post({ type: "benchmarkResult", result });
    } catch (e) {
      this.post({ type: "error", error: `benchmark: ${messageOf(e)}` });
    }
  }

  private scope(run: RunState<F>): RunScope {
    return { opts: run.opts, counters: run.counters, log: (lines) => this.post({ type: "log", lines }) };
  }

  private stop(runId: number): void {
    const run = this.current;
    if (!run || run.runId !== runId) return;
    this.halt(run);
  }

  /** A stopped run posts nothing more: no results, no error, no end. */
  private halt(run: RunState<F>): void {
    run.stopped = true;
    run.source?.stop();
    run.results.drop();
  }

  private async startRun(runId: number, opts: RunOptions, byteSource: VideoByteSource): Promise<void> {
    if (this.current) this.halt(this.current);
    const { host } = this;
    // Current before anything else, so that a run falling back to push mode receives frames.
    const run: RunState<F> = {
      runId,
      opts,
      stopped: false,
      source: null,
      results: new ResultBatcher(
        (frames) => {
          if (!run.stopped) this.post({ type: "results", runId, frames });
        },
        () => host.now(),
      ),
      counters: newCounters(),
    };
    this.current = run;

    if (opts.frameSource === "seek") {
      this.post({ type: "sourceUnsupported", runId, reason: SEEK_FORCED_REASON });
      return;
    }
    let source: FrameSource<F>;
    try {
      source = await host.openSource(byteSource);
    } catch (e) {
      const reason = e instanceof UnsupportedSourceError ? e.message : `source error: ${messageOf(e)}`;
      this.post({ type: "sourceUnsupported", runId, reason });
      return;
    }
    run.source = source;
    if (run.stopped) source.stop();
    this.post({ type: "sourceInfo", runId, info: source.info });
    if (opts.idleSampling) this.post({ type: "log", lines: [idleSamplingLine(opts)] });

    const scope = this.scope(run);
    const { analyser } = host;
    const steps: FrameLoopSteps<F, HeldFrame<P>> = {
      process: (item, wait) => this.queue.run(() => analyser.processFrame(scope, item.frame, item.frameIdx, item.timestamp, wait)),
      hold: (item, wait) => this.queue.run(() => analyser.holdFrame(scope, item.frame, item.frameIdx, item.timestamp, wait)),
      inferHeld: (held) => this.queue.run(() => analyser.inferHeld(held)),
      release: (held) => analyser.releaseHeld(held),
      close: (frame) => frame.close(),
      emit: (out) => {
        if (!run.stopped) run.results.emit(out);
      },
      stopped: () => run.stopped,
      now: () => host.now(),
    };
    try {
      const frames = source.frames(opts.startTime, opts.startFrame, opts.targetFps, opts.durationSec, opts.decodeFromFileStart ?? false);
      const detector = await runFrameLoop(frames, opts, run.counters, steps);
      if (!run.stopped) {
        run.results.flush();
        const lines = summaryLines(run.counters, opts);
        if (source.endLine) lines.unshift(source.endLine);
        if (opts.idleSampling && opts.idleIgnoreStatic) lines.push(stationaryLine(detector.staticSuppressed));
        this.post({ type: "log", lines });
        this.post({ type: "ended", runId });
      }
    } catch (e) {
      if (!run.stopped) {
        run.results.flush();
        this.post({ type: "error", runId, error: errorText(e) });
      }
    } finally {
      source.stop();
    }
  }

  /** One pushed frame, analysed at its turn unless its run is no longer current; its bitmap is closed at once. */
  private async handlePush(message: RequestOf<"pushFrame">): Promise<void> {
    const frame = message.frameBitmap as unknown as F;
    const run = this.current;
    try {
      if (!run || run.runId !== message.runId || run.stopped) return;
      try {
        const out = await this.host.analyser.processFrame(this.scope(run), frame, message.frameIdx, message.timestamp, message.frameWait);
        if (!run.stopped) this.post({ type: "results", runId: run.runId, frames: [out] });
      } catch (e) {
        if (!run.stopped) this.post({ type: "error", runId: run.runId, error: errorText(e) });
      }
    } finally {
      frame.close();
    }
  }

  private pushEnd(runId: number): void {
    const run = this.current;
    if (!run || run.runId !== runId || run.stopped) return;
    this.post({ type: "log", lines: summaryLines(run.counters, run.opts) });
    this.post({ type: "ended", runId });
  }
}
