// The page's handle of one analysis worker: the worker's messages turned into awaitable
// operations (load, start a run, take its next result, push frames, benchmark), with the current
// run's results queued. One runner serves one consumer at a time; nothing waits for ever when
// the worker fails or is terminated.
import type { FrameOutput, PreprocessMode, RunOptions, VideoByteSource } from "@/analysis/types";
import type { AnalysisWorkerRequest, AnalysisWorkerResponse, BenchmarkResult, SourceInfo } from "../protocol/worker-messages";

export const NOT_LOADED = "ONNX model not loaded. Call load() first.";
export const WORKER_TERMINATED = "Worker terminated";
/** The reason given to a start that a newer start replaced before the worker answered. */
export const START_REPLACED = "replaced by a newer run";

/** How a run gets its frames: the worker decodes the video, or the caller must push them. */
export type StartAnswer = { mode: "webcodecs"; info: SourceInfo } | { mode: "seek"; reason: string };

/** What the runner uses of a Worker. */
export interface WorkerLike {
  postMessage(message: AnalysisWorkerRequest, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** The analysis worker, as a module worker bundled with the page. */
export function createAnalysisWorker(): WorkerLike {
  return new Worker(new URL("./onnx-worker.ts", import.meta.url), { type: "module" });
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: Error): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** "Worker error: " and the event's message (an error event of a script that failed to load has none). */
function workerErrorText(event: ErrorEvent): string {
  const message = event.message;
  return `Worker error: ${message || "the worker script could not be loaded"}`;
}

export class ONNXRunner {
  private worker: WorkerLike | null = null;
  private logCallback: ((lines: string[]) => void) | null = null;
  private runId = 0;
  private results: FrameOutput[] = [];
  private receivedCount = 0;
  private ended = false;
  private runError: Error | null = null;
  private waiter: (() => void) | null = null;
  private startResolve: ((answer: StartAnswer) => void) | null = null;
  private loadPromise: Deferred<void> | null = null;
  private benchmarkPromise: Deferred<BenchmarkResult> | null = null;

  constructor(private readonly createWorker: () => WorkerLike = createAnalysisWorker) {}

  setLogCallback(callback: ((lines: string[]) => void) | null): void {
    this.logCallback = callback;
  }

  /** Creates the worker and loads the model into its session; fails with the worker's error text. */
  load(modelPath: string, preprocess: PreprocessMode): Promise<void> {
    if (this.worker) this.terminate();
    const worker = this.createWorker();
    this.worker = worker;
    worker.onmessage = (event) => {
      if (this.worker === worker) this.handleMessage(event.data as AnalysisWorkerResponse);
    };
    worker.onerror = (event) => {
      if (this.worker === worker) this.handleWorkerError(event);
    };
    const load = deferred<void>();
    this.loadPromise = load;
    worker.postMessage({ type: "load", modelPath, preprocess });
    return load.promise;
  }

  /** Starts a run, replacing the current one; never fails once the worker was asked. */
  async startRun(options: RunOptions, source: VideoByteSource): Promise<StartAnswer> {
    if (!this.worker) throw new Error(NOT_LOADED);
    this.completeStart({ mode: "seek", reason: START_REPLACED });
    this.runId += 1;
    this.results = [];
    this.receivedCount = 0;
    this.ended = false;
    this.runError = null;
    const answer = new Promise<StartAnswer>((resolve) => {
      this.startResolve = resolve;
    });
    this.worker.postMessage({ type: "start", runId: this.runId, options, source });
    return answer;
  }

  /** Frames received in the current run. */
  received(): number {
    return this.receivedCount;
  }

  /** Sends a frame of the current run; the bitmap is transferred and no longer usable here. */
  pushFrame(bitmap: ImageBitmap, frameIdx: number, timestamp: number, frameWait: number): void {
    if (!this.worker) {
      bitmap.close();
      return;
    }
    this.worker.postMessage({ type: "pushFrame", runId: this.runId, frameBitmap: bitmap, frameIdx, timestamp, frameWait }, [bitmap]);
  }

  endPush(): void {
    this.worker?.postMessage({ type: "pushEnd", runId: this.runId });
  }

  /** The current run's next result: queued results first, then its error, then none once it ended. */
  async nextResult(): Promise<FrameOutput | null> {
    for (;;) {
      const next = this.results.shift();
      if (next) return next;
      if (this.runError) throw this.runError;
      if (this.ended) return null;
      await new Promise<void>((resolve) => {
        this.waiter = resolve;
      });
    }
  }

  /** Stops the current run; results already queued still come out of `nextResult`, then none. */
  stop(): void {
    this.worker?.postMessage({ type: "stop", runId: this.runId });
    this.ended = true;
    this.wake();
  }

  /** Timed inferences on the synthetic frame; fails with the worker's error text. */
  async benchmark(runs: number): Promise<BenchmarkResult> {
    if (!this.worker) throw new Error(NOT_LOADED);
    // One at a time: a second call waits for the first's answer before asking.
    while (this.benchmarkPromise) await this.benchmarkPromise.promise.catch(() => undefined);
    if (!this.worker) throw new Error(WORKER_TERMINATED);
    const pending = deferred<BenchmarkResult>();
    this.benchmarkPromise = pending;
    this.worker.postMessage({ type: "benchmark", runs });
    return pending.promise;
  }

  /** Ends the worker and forgets it; whatever waits on it is settled. */
  terminate(): void {
    const worker = this.worker;
    if (!worker) return;
    this.worker = null;
    worker.onmessage = null;
    worker.onerror = null;
    worker.terminate();
    this.takeLoad()?.reject(new Error(WORKER_TERMINATED));
    this.takeBenchmark()?.reject(new Error(WORKER_TERMINATED));
    this.completeStart({ mode: "seek", reason: WORKER_TERMINATED });
    if (!this.ended && !this.runError) this.runError = new Error(WORKER_TERMINATED);
    this.wake();
  }

  private log(lines: string[] | undefined): void {
    if (lines && lines.length > 0) this.logCallback?.(lines);
  }

  private wake(): void {
    const waiter = this.waiter;
    this.waiter = null;
    waiter?.();
  }

  private completeStart(answer: StartAnswer): void {
    const resolve = this.startResolve;
    this.startResolve = null;
    resolve?.(answer);
  }

  private takeLoad(): Deferred<void> | null {
    const load = this.loadPromise;
    this.loadPromise = null;
    return load;
  }

  private takeBenchmark(): Deferred<BenchmarkResult> | null {
    const benchmark = this.benchmarkPromise;
    this.benchmarkPromise = null;
    return benchmark;
  }

  /** The current run fails: its pending start falls back to pushed frames with the text. */
  private failRun(text: string): void {
    this.runError = new Error(text);
    this.completeStart({ mode: "seek", reason: text });
    this.wake();
  }

  private handleMessage(message: AnalysisWorkerResponse): void {
    const current = "runId" in message && message.runId === this.runId;
    switch (message.type) {
      case "loaded":
        this.log(message.logs);
        this.takeLoad()?.resolve();
        break;
      case "error": {
        this.log(message.logs);
        // A run's error belongs to its run whatever else waits; only errors without a run id
        // can answer a pending load or benchmark.
        if (message.runId === undefined) {
          const pending = this.takeLoad() ?? this.takeBenchmark();
          if (pending) {
            pending.reject(new Error(message.error));
            break;
          }
        }
        if (message.runId === undefined || current) this.failRun(message.error);
        break;
      }
      case "log":
        this.log(message.lines);
        break;
      case "sourceInfo":
        if (current) this.completeStart({ mode: "webcodecs", info: message.info });
        break;
      case "sourceUnsupported":
        if (current) this.completeStart({ mode: "seek", reason: message.reason });
        break;
      case "results":
        if (current) {
          this.results.push(...message.frames);
          this.receivedCount += message.frames.length;
          this.wake();
        }
        break;
      case "ended":
        if (current) {
          this.ended = true;
          this.wake();
        }
        break;
      case "benchmarkResult":
        this.takeBenchmark()?.resolve(message.result);
        break;
    }
  }

  /** The worker failed outside its own handling (for example its script could not be loaded). */
  private handleWorkerError(event: ErrorEvent): void {
    const text = workerErrorText(event);
    const load = this.takeLoad();
    if (load) {
      // A worker that could not even load is of no further use; a start sent meanwhile falls back.
      load.reject(new Error(text));
      this.failRun(text);
      this.terminate();
      return;
    }
    const benchmark = this.takeBenchmark();
    if (benchmark) {
      benchmark.reject(new Error(text));
      return;
    }
    this.failRun(text);
  }
}
