// The benchmark: timed inferences on one synthetic frame, the same frame as the native engine's
// benchmark, so that the two engines' scores can be compared.
import type { BenchmarkResult, SessionMode } from "../protocol/worker-messages";
import { benchmarkInput } from "../model/preprocess";
import type { RawOutput } from "../model/rfdetr";

export const BENCHMARK_WARMUPS = 3;

/** Per query, the largest sigmoid of its class logits (the last, no-object column left out). */
export function benchmarkScores(outputs: Readonly<Record<string, RawOutput>>): number[] {
  const logits = Object.values(outputs).find((o) => o.dims[o.dims.length - 1] !== 4);
  if (!logits) throw new Error("no logits output");
  const width = logits.dims[logits.dims.length - 1];
  const queries = Math.floor(logits.data.length / width);
  const scores: number[] = [];
  for (let q = 0; q < queries; q++) {
    let best = 0;
    for (let c = 0; c + 1 < width; c++) best = Math.max(best, 1 / (1 + Math.exp(-logits.data[q * width + c])));
    scores.push(best);
  }
  return scores;
}

/** What the benchmark uses of the worker's session. */
export interface BenchmarkSession {
  mode: SessionMode;
  /** Makes `data` the session input; answers what `run` takes (a CPU tensor, or nothing in a GPU mode). */
  setInput(data: Float32Array): unknown;
  run(input: unknown): Promise<Readonly<Record<string, RawOutput>>>;
}

/** `runs` timed inferences after the warm-ups; each time includes copying the outputs back. */
export async function runBenchmark(session: BenchmarkSession | null, runs: number, now: () => number): Promise<BenchmarkResult> {
  if (!session) throw new Error("Model not loaded");
  const input = session.setInput(benchmarkInput());
  let last: Readonly<Record<string, RawOutput>> | null = null;
  for (let i = 0; i < BENCHMARK_WARMUPS; i++) last = await session.run(input);
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    last = await session.run(input);
    ms.push(now() - t0);
  }
  return { ms, scores: benchmarkScores(last!), sessionMode: session.mode };
}
