// The native engine's commands of a fake shell: its description, preparing, the engine test's
// benchmark with its "engine-test-progress" steps, and the stored engine-selection record with
// the key it was stored under, answering the way the native commands do.
import type { FakeBackend } from "@test-support/fake/fake-backend";
import { CommandError } from "@test-support/fake/fake-args";
import type { EngineInfo, EngineSelection, NativeBenchmark, ReferenceScore } from "@/bridge/types/analysis";

/** JSON-only, so that it can seed the browser tests' mock bridge too. */
export interface FakeEngineOptions {
  /** The native engine's current selection key. */
  engineKey?: string;
  /** The stored "engine-selection.json" (with its "key" member); null or absent when none. */
  engineRecord?: unknown;
  /** Without `engineRecord`: the engine test was done on this machine (`TESTED_RECORD` is stored
   *  under the current key), so no test runs at the page's start. */
  engineTested?: boolean;
  /** The benchmark's answer (`benchmarked` follows the cache), or its failure text. */
  benchmark?: Omit<NativeBenchmark, "benchmarked"> | { error: string };
  /** Milliseconds between the benchmark's progress steps. */
  benchmarkStepMs?: number;
  /** Makes the native engine unavailable with this reason (the model file is missing). */
  engineUnavailable?: string;
}

export const DEFAULT_ENGINE_KEY = "cpu|linux|x86_64|model 1048576 1767225600|app 0.1.0";

/** The CPU reference's ten highest query scores, highest first. */
export const DEFAULT_REFERENCE: ReferenceScore[] = [
  { query: 17, score: 0.9312 },
  { query: 4, score: 0.2104 },
  { query: 250, score: 0.0871 },
  { query: 33, score: 0.0412 },
  { query: 101, score: 0.0377 },
  { query: 8, score: 0.0269 },
  { query: 190, score: 0.0188 },
  { query: 61, score: 0.0131 },
  { query: 2, score: 0.0097 },
  { query: 144, score: 0.0062 },
];

export const DEFAULT_BENCHMARK: Omit<NativeBenchmark, "benchmarked"> = {
  provider: "CPU",
  sessions: 2,
  throughput: 24.6,
  reference: DEFAULT_REFERENCE,
};

/** The record of an engine test done earlier on this machine. */
export const TESTED_RECORD = {
  testedAt: "2026-01-02T10:00:00.000Z",
  native: { available: true, throughput: 24.6, label: "CPU", sessions: 2 },
  webview: { available: true, throughput: 9.3, label: "WebGPU (cpu)", workers: 2, maxScoreDiff: 0.0001 },
  recommended: "native",
  userChoice: null,
};

/** Provider candidates on this platform; the progress total is candidates + 5. */
const CANDIDATES = 1;

const NOT_AN_OBJECT = "record must be an object";

export class FakeEngine {
  key: string;
  /** The stored file's value, null when there is none. */
  stored: unknown;
  benchmark: Omit<NativeBenchmark, "benchmarked"> | { error: string };
  stepMs: number;
  unavailable: string | null;
  /** Whether a provider choice is cached (a benchmark ran). */
  cached = false;
  private gate: Promise<void> | null = null;

  constructor(options: FakeEngineOptions = {}) {
    this.key = options.engineKey ?? DEFAULT_ENGINE_KEY;
    this.stored = options.engineRecord ?? (options.engineTested ? { ...TESTED_RECORD, key: this.key } : null);
    this.benchmark = options.benchmark ?? DEFAULT_BENCHMARK;
    this.stepMs = options.benchmarkStepMs ?? 0;
    this.unavailable = options.engineUnavailable ?? null;
  }

  /** A new model file, runtime or application version: the native key changes and the cached
   *  provider choice no longer applies. */
  changeKey(key: string): void {
    this.key = key;
    this.cached = false;
  }

  /** Holds the benchmark before its last step until the answered function is called. */
  hold(): () => void {
    let release!: () => void;
    this.gate = new Promise<void>((resolve) => {
      release = () => {
        this.gate = null;
        resolve();
      };
    });
    return release;
  }

  info(): EngineInfo {
    const sessions = "sessions" in this.benchmark ? this.benchmark.sessions : 1;
    const provider = "provider" in this.benchmark ? this.benchmark.provider : "CPU";
    return {
      available: this.unavailable === null,
      platform: "linux",
      cachedProvider: this.cached ? `${provider}, ${sessions} session${sessions === 1 ? "" : "s"}` : null,
      reason: this.unavailable,
      backgroundSlower: false,
    };
  }

  selection(): EngineSelection {
    const stored = this.stored;
    const matches = typeof stored === "object" && stored !== null && !Array.isArray(stored) && (stored as { key?: unknown }).key === this.key;
    return { record: stored, key: this.key, keyMatches: matches };
  }

  store(record: unknown): null {
    if (typeof record !== "object" || record === null || Array.isArray(record)) throw new CommandError(NOT_AN_OBJECT);
    this.stored = { ...(record as object), key: this.key };
    return null;
  }

  async runBenchmark(emit: (done: number, total: number) => void): Promise<NativeBenchmark> {
    if (this.unavailable !== null) throw new CommandError(this.unavailable);
    const total = CANDIDATES + 5;
    const benchmarked = !this.cached;
    const pause = () => new Promise<void>((resolve) => setTimeout(resolve, this.stepMs));
    if (benchmarked) {
      for (let done = 1; done <= total - 1; done++) {
        emit(done, total);
        await pause();
      }
    }
    emit(total - 1, total);
    await pause();
    if (this.gate) await this.gate;
    if ("error" in this.benchmark) throw new CommandError(this.benchmark.error);
    this.cached = true;
    emit(total, total);
    return { ...this.benchmark, benchmarked };
  }

  /** Registers the engine commands on a fake backend. */
  register(backend: FakeBackend): void {
    backend.add("analysis_engine_info", () => this.info());
    backend.add("analysis_prepare", () => null);
    backend.add("analysis_engine_selection_get", () => this.selection());
    backend.add("analysis_engine_selection_set", ({ args }) => this.store(args.required("record")));
    backend.add("analysis_benchmark", ({ emit }) => this.runBenchmark((done, total) => emit("engine-test-progress", { done, total })));
  }
}
