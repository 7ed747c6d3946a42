import { describe, expect, it } from "vitest";
import { benchmarkScores, runBenchmark, type BenchmarkSession } from "./measure";
import { benchmarkInput } from "../model/preprocess";
import type { RawOutput } from "../model/rfdetr";

const out = (dims: number[], data: number[]): RawOutput => ({ dims, data: Float32Array.from(data) });
const logit = (p: number) => Math.log(p / (1 - p));

describe("benchmarkScores", () => {
  it("scores each query by its best class, never by the last column", () => {
    const scores = benchmarkScores({
      boxes: out([1, 2, 4], Array(8).fill(0.5)),
      logits: out([1, 2, 3], [logit(0.2), logit(0.7), 9, -50, -60, 9]),
    });
    expect(scores[0]).toBeCloseTo(0.7, 6);
    expect(scores[1]).toBeCloseTo(0, 6);
    expect(scores).toHaveLength(2);
  });

  it("takes the first output whose last axis is not 4, whatever its name", () => {
    const scores = benchmarkScores({ a: out([3, 4], Array(12).fill(0)), b: out([3, 2], [0, 0, 0, 0, 0, 0]) });
    expect(scores).toEqual([0.5, 0.5, 0.5]);
  });

  it("scores 0 with a single column", () => {
    expect(benchmarkScores({ l: out([1, 2, 1], [5, 5]) })).toEqual([0, 0]);
  });

  it("fails without logits", () => {
    expect(() => benchmarkScores({ boxes: out([1, 2, 4], Array(8).fill(0)) })).toThrow("no logits output");
  });
});

describe("runBenchmark", () => {
  function fakeSession(): BenchmarkSession & { inputs: unknown[]; runs: number } {
    let runs = 0;
    const s = {
      mode: "cpu" as const,
      inputs: [] as unknown[],
      get runs() {
        return runs;
      },
      setInput: (data: Float32Array) => ({ tensor: data }),
      run: async (input: unknown) => {
        s.inputs.push(input);
        runs += 1;
        return { logits: out([1, 1, 2], [logit(runs / 100), 0]) };
      },
    };
    return s;
  }

  it("warms up three times untimed, times each run and scores the last", async () => {
    const session = fakeSession();
    let clock = 0;
    const now = () => (clock += 5);
    const result = await runBenchmark(session, 4, now);
    expect(session.runs).toBe(7);
    expect(result.ms).toEqual([5, 5, 5, 5]);
    expect(result.scores[0]).toBeCloseTo(0.07, 6);
    expect(result.sessionMode).toBe("cpu");
    // Every run is fed the synthetic frame.
    expect(new Set(session.inputs).size).toBe(1);
    const fed = (session.inputs[0] as { tensor: Float32Array }).tensor;
    const want = benchmarkInput();
    expect(fed.length === want.length && fed.every((v, i) => v === want[i])).toBe(true);
  });

  it("fails without a session", async () => {
    await expect(runBenchmark(null, 3, () => 0)).rejects.toThrow("Model not loaded");
  });
});
