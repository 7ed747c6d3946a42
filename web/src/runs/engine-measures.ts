// The two measures of the engine test: the native engine's benchmark with its CPU reference
// scores, and two in-window workers timed on the same synthetic frame and compared with them.
import type { BenchmarkResult } from "@/analysis/engine/protocol/worker-messages";
import type { ONNXRunner } from "@/analysis/engine/session/onnx-runner";
import { runNativeBenchmark } from "@/bridge/engine-test-commands";
import type { ReferenceScore } from "@/bridge/types/analysis";
import type { EngineMeasure } from "@/runs/engine-records";

export const WEBVIEW_TEST_MODEL = "/model/velmora-rally.onnx";
export const WEBVIEW_TEST_PREPROCESS = "gpu";
export const WEBVIEW_TEST_WORKERS = 2;
/** Timed runs per worker; each worker runs 3 untimed warm-up runs first. */
export const WEBVIEW_TIMED_RUNS = 15;
/** The largest accepted difference between an in-window score and the CPU reference. */
export const MAX_SCORE_DIFF = 0.1;
export const STOPPED_FOR_ANALYSIS = "stopped for an analysis";
export const NOT_TESTED_ON_IOS = "not tested on iOS (WebView memory limit)";

/** What the test uses of an in-window worker client. */
export type TestRunner = Pick<ONNXRunner, "load" | "benchmark" | "terminate">;

/** A failure as text: an error object as "{name}: {message}", a text unchanged. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && typeof (error as Error).message === "string") {
    const e = error as Error;
    return `${typeof e.name === "string" ? e.name : "Error"}: ${e.message}`;
  }
  return String(error);
}

export interface NativeMeasure {
  measure: EngineMeasure;
  /** The CPU reference's highest query scores; null when the benchmark failed. */
  reference: ReferenceScore[] | null;
}

/** The native engine's measure; a failure becomes an unavailable measure with its reason. */
export async function measureNativeEngine(): Promise<NativeMeasure> {
  try {
    const answer = await runNativeBenchmark();
    return {
      measure: { available: true, throughput: answer.throughput, label: answer.provider, sessions: answer.sessions },
      reference: answer.reference,
    };
  } catch (error) {
    return { measure: { available: false, reason: failureText(error) }, reference: null };
  }
}

/** The largest |score - reference score| over every answer and every reference query (a query an
 *  answer has no score for counts as 0). */
export function maxScoreDifference(answers: BenchmarkResult[], reference: ReferenceScore[]): number {
  let max = 0;
  for (const answer of answers) {
    for (const { query, score } of reference) max = Math.max(max, Math.abs((answer.scores[query] ?? 0) - score));
  }
  return max;
}

/** The running in-window measure, so that an analysis can stop it. */
export interface WebViewTestHandle {
  runners: TestRunner[];
  /** Terminates the workers and makes every wait of the measure fail with "stopped for an analysis". */
  stop(): void;
}

export interface WebViewMeasureOptions {
  createRunner: () => TestRunner;
  /** A monotonic clock in milliseconds. */
  monotonicNow: () => number;
  isIOS: boolean;
  /** Called after each of the measure's two steps. */
  step: () => void;
  /** The measure's handle while it runs, then null. */
  attach: (handle: WebViewTestHandle | null) => void;
}

function stopSignal(): { promise: Promise<never>; fire: () => void } {
  let fire!: () => void;
  const promise = new Promise<never>((_, reject) => {
    fire = () => reject(new Error(STOPPED_FOR_ANALYSIS));
  });
  promise.catch(() => {});
  return { promise, fire };
}

function unavailable(reason: string): EngineMeasure {
  return { available: false, reason, workers: WEBVIEW_TEST_WORKERS };
}

/** The in-window engine's measure: two workers load the model, then run the timed benchmark
 *  side by side; throughput counts every timed run over the whole time, warm-up included.
 *  Outputs further than 0.1 from the CPU reference make the engine unavailable. Any failure
 *  becomes an unavailable measure with its text. */
export async function measureWebViewEngine(reference: ReferenceScore[] | null, options: WebViewMeasureOptions): Promise<EngineMeasure> {
  if (options.isIOS) return unavailable(NOT_TESTED_ON_IOS);
  const runners: TestRunner[] = [];
  const stop = stopSignal();
  const handle: WebViewTestHandle = {
    runners,
    stop: () => {
      for (const runner of runners) runner.terminate();
      stop.fire();
    },
  };
  try {
    for (let i = 0; i < WEBVIEW_TEST_WORKERS; i++) runners.push(options.createRunner());
    options.attach(handle);
    await Promise.race([Promise.all(runners.map((r) => r.load(WEBVIEW_TEST_MODEL, WEBVIEW_TEST_PREPROCESS))), stop.promise]);
    options.step();

    const started = options.monotonicNow();
    const answers = await Promise.race([Promise.all(runners.map((r) => r.benchmark(WEBVIEW_TIMED_RUNS))), stop.promise]);
    const elapsed = options.monotonicNow() - started;
    options.step();

    const runs = answers.reduce((sum, a) => sum + a.ms.length, 0);
    const measure: EngineMeasure = {
      available: true,
      throughput: (1000 * runs) / elapsed,
      label: `WebGPU (${answers[0].sessionMode})`,
      workers: WEBVIEW_TEST_WORKERS,
    };
    if (reference) measure.maxScoreDiff = maxScoreDifference(answers, reference);
    if (measure.maxScoreDiff !== undefined && measure.maxScoreDiff > MAX_SCORE_DIFF) {
      return {
        ...measure,
        available: false,
        reason: `outputs differ from the CPU reference (max score difference ${measure.maxScoreDiff.toFixed(3)})`,
      };
    }
    return measure;
  } catch (error) {
    return unavailable(failureText(error));
  } finally {
    for (const runner of runners) runner.terminate();
    options.attach(null);
  }
}
