// An in-window worker client for tests of the engine test: loads and benchmarks on timers, with
// scripted answers and failures. Like a terminated worker, it never answers after `terminate`.
import type { BenchmarkResult, SessionMode } from "@/analysis/engine/protocol/worker-messages";
import type { TestRunner } from "@/runs/engine-measures";

export interface FakeRunnerScript {
  loadMs: number;
  /** The load's failure text (thrown as an Error). */
  loadError?: string;
  /** Wall time of the whole benchmark, warm-up included. */
  benchmarkMs: number;
  benchmarkError?: string;
  /** Scores by query; unlisted queries have none. */
  scores: number[];
  sessionMode: SessionMode;
  /** Wall time of each timed run reported back. */
  runMs: number;
  /** Timed runs reported back; the runs asked for when unset. */
  timedRuns?: number;
}

export const DEFAULT_RUNNER_SCRIPT: FakeRunnerScript = {
  loadMs: 400,
  benchmarkMs: 1200,
  scores: [],
  sessionMode: "gpu-input",
  runMs: 70,
};

export class FakeTestRunner implements TestRunner {
  loadedWith: [string, string] | null = null;
  benchmarkRuns: number | null = null;
  terminated = false;

  constructor(private readonly script: () => FakeRunnerScript) {}

  load(modelPath: string, preprocess: string): Promise<void> {
    this.loadedWith = [modelPath, preprocess];
    const { loadMs, loadError } = this.script();
    return this.later(loadMs, () => {
      if (loadError) throw new Error(loadError);
    });
  }

  benchmark(runs: number): Promise<BenchmarkResult> {
    this.benchmarkRuns = runs;
    const s = this.script();
    return this.later(s.benchmarkMs, () => {
      if (s.benchmarkError) throw new Error(s.benchmarkError);
      return { ms: Array.from({ length: s.timedRuns ?? runs }, () => s.runMs), scores: [...s.scores], sessionMode: s.sessionMode };
    });
  }

  terminate(): void {
    this.terminated = true;
  }

  private later<T>(ms: number, answer: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      setTimeout(() => {
        if (this.terminated) return;
        try {
          resolve(answer());
        } catch (error) {
          reject(error);
        }
      }, ms);
    });
  }
}
