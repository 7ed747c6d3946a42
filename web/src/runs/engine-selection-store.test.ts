import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_BENCHMARK, DEFAULT_ENGINE_KEY, installFakeShell, type FakeShell } from "@test-support/fake";
import type { NativeBenchmark } from "@/bridge/types/analysis";
import {
  chooseEngine,
  engineFor,
  getState,
  hidePreparationToast,
  initEngineSelection,
  resetEngineSelectionForTests,
  retest,
  stopTestForAnalysis,
  subscribe,
  type EngineSelectionRecord,
  type EngineTestState,
} from "@/runs/engine-selection-store";
import { DEFAULT_RUNNER_SCRIPT, FakeTestRunner, type FakeRunnerScript } from "@test-support/runs/fake-test-runner";

const START = Date.UTC(2026, 11, 15, 5, 36, 0, 123);

let fake: FakeShell;
let runners: FakeTestRunner[];
let script: FakeRunnerScript;
let warn: ReturnType<typeof vi.spyOn>;

function freshStore(isIOS = false, over: Parameters<typeof resetEngineSelectionForTests>[0] = {}) {
  runners = [];
  resetEngineSelectionForTests({
    ...over,
    createRunner: () => {
      const runner = new FakeTestRunner(() => script);
      runners.push(runner);
      return runner;
    },
    monotonicNow: () => Date.now(),
    isIOS: () => isIOS,
  });
}

function install(seed: Parameters<typeof installFakeShell>[0] = {}) {
  fake = installFakeShell(seed);
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  script = { ...DEFAULT_RUNNER_SCRIPT };
  install();
  freshStore();
});

afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

/** Runs every timer until nothing is left (the test's steps, the fake benchmark, deliveries). */
const settle = () => vi.runAllTimersAsync();

async function runTest(): Promise<EngineTestState> {
  const done = retest();
  await settle();
  await done;
  return getState();
}

const stored = () => fake.engine.stored as (EngineSelectionRecord & { key: string }) | null;

const oldRecord = (over: Partial<EngineSelectionRecord> = {}): EngineSelectionRecord => ({
  testedAt: "2026-01-10T08:00:00.000Z",
  native: { available: true, throughput: 20, label: "CPU", sessions: 1 },
  webview: { available: false, reason: "Error: no adapter", workers: 2 },
  recommended: "native",
  userChoice: null,
  ...over,
});

/** The native answer with one reference score changed. */
function benchmarkWith(over: Partial<NativeBenchmark>): Omit<NativeBenchmark, "benchmarked"> {
  return { ...DEFAULT_BENCHMARK, ...over };
}

describe("start-up", () => {
  it("is ready with a stored record made for the current key, and runs no test", async () => {
    install({ engineRecord: { ...oldRecord(), key: DEFAULT_ENGINE_KEY } });
    initEngineSelection();
    initEngineSelection();
    await settle();
    expect(getState()).toMatchObject({ status: "ready", record: oldRecord(), error: null });
    expect(fake.backend.callsOf("analysis_engine_selection_get")).toHaveLength(1);
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
    expect(engineFor()).toEqual({ engine: "native", reason: "recommended: WebView unavailable vs native 20.0 inf/s" });
  });

  it("without a record is pending and tests 3000 ms later", async () => {
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(2999);
    expect(getState()).toMatchObject({ status: "pending", record: null });
    expect(engineFor()).toEqual({ engine: "native", reason: "no engine test yet" });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(getState().status).toBe("testing");
    await settle();
    expect(getState()).toMatchObject({ status: "ready", outcome: "ready" });
    expect(stored()?.key).toBe(DEFAULT_ENGINE_KEY);
  });

  it("after a failed read is pending with its text and schedules nothing", async () => {
    fake.backend.fail("analysis_engine_selection_get", "failed to resolve the analysis directory");
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(getState()).toMatchObject({ status: "pending", record: null, error: "failed to resolve the analysis directory" });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
  });

  it("outside the application is the browser's for good", async () => {
    fake.uninstall();
    initEngineSelection();
    await retest();
    await settle();
    expect(getState()).toMatchObject({ status: "browser", record: null });
    expect(engineFor()).toEqual({ engine: "webview", reason: "browser: WebView pipeline only" });
    expect(runners).toHaveLength(0);
    install();
  });

  it("takes a stored file that is not a record as no record", async () => {
    install({ engineRecord: { key: DEFAULT_ENGINE_KEY, note: "written by hand" } });
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(10);
    expect(getState()).toMatchObject({ status: "pending", record: null });
  });
});

describe("a test asked for at start-up", () => {
  function holdRead(): () => void {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fake.backend.add("analysis_engine_selection_get", async () => {
      await gate;
      return fake.engine.selection();
    });
    return release;
  }

  it("while the record is read starts after the read, keeps its choice, and the automatic test is not run again", async () => {
    install({ engineRecord: { ...oldRecord({ userChoice: "webview" }), key: "an older key" } });
    const release = holdRead();
    initEngineSelection();
    const test = retest();
    await vi.advanceTimersByTimeAsync(100);
    expect(getState().status).toBe("loading");
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
    release();
    await settle();
    await test;
    expect(getState()).toMatchObject({ status: "ready", record: { userChoice: "webview" } });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(1);
  });

  it("is called off by an analysis that starts first", async () => {
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(1000);
    await stopTestForAnalysis();
    await settle();
    expect(getState()).toMatchObject({ status: "pending", waitingAnalysis: false });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
  });

  it("does not run when an analysis asked first while the record was read", async () => {
    const release = holdRead();
    initEngineSelection();
    void retest();
    const stopped = stopTestForAnalysis();
    expect(getState().waitingAnalysis).toBe(true);
    release();
    await settle();
    await stopped;
    expect(getState()).toMatchObject({ status: "pending", waitingAnalysis: false, outcome: null });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(0);
  });
});

describe("a stale record", () => {
  it("is used until the new test ends, which keeps the user's choice and stores the new key; a restart reads it back", async () => {
    const previous = oldRecord({ recommended: "webview", userChoice: null });
    install({ engineRecord: { ...previous, key: "cpu|linux|x86_64|model 1000 1700000000|app 0.0.9" } });
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(10);
    expect(getState()).toMatchObject({ status: "pending", record: previous });
    expect(engineFor()).toEqual({ engine: "webview", reason: "recommended by the previous test (new test pending)" });

    await chooseEngine("webview");
    await settle();
    expect(getState().status).toBe("ready");
    expect(getState().record).toMatchObject({ userChoice: "webview", testedAt: "2026-12-15T05:36:04.723Z" });
    expect(stored()).toMatchObject({ key: DEFAULT_ENGINE_KEY, userChoice: "webview" });

    // A new model file: the record no longer matches, so the next start tests again.
    fake.engine.changeKey("cpu|linux|x86_64|model 2097152 1767312000|app 0.1.0");
    freshStore();
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(10);
    expect(getState().status).toBe("pending");
    await settle();
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(2);
    expect(stored()).toMatchObject({ key: "cpu|linux|x86_64|model 2097152 1767312000|app 0.1.0", userChoice: "webview" });

    // A restart with nothing changed reads it back without a test.
    freshStore();
    initEngineSelection();
    await settle();
    expect(getState()).toMatchObject({ status: "ready", record: { userChoice: "webview" } });
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(2);
  });
});

describe("the engine test", () => {
  it("goes through its steps with progress, measures both engines and stores the record", async () => {
    const seen: EngineTestState[] = [];
    subscribe(() => seen.push(getState()));
    initEngineSelection();
    await settle();
    const state = getState();

    const progress = seen.map((s) => s.progress).filter((p, i, all) => i === 0 || p !== all[i - 1]);
    expect(progress).toEqual([null, 0, 1 / 8, 2 / 8, 3 / 8, 4 / 8, 5 / 8, 6 / 8, 7 / 8, 1, null]);
    expect([...new Set(seen.map((s) => s.status))]).toEqual(["pending", "testing", "ready"]);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).not.toBe(seen[i - 1]);

    expect(runners).toHaveLength(2);
    for (const r of runners) {
      expect(r.loadedWith).toEqual(["/model/velmora-rally.onnx", "gpu"]);
      expect(r.benchmarkRuns).toBe(15);
      expect(r.terminated).toBe(true);
    }
    const record: EngineSelectionRecord = {
      // 3000 ms of delay, 400 ms of loading, 1200 ms of benchmark.
      testedAt: "2026-12-15T05:36:04.723Z",
      native: { available: true, throughput: 24.6, label: "CPU", sessions: 2 },
      // 30 timed runs in 1200 ms, the warm-up included; no score of the reference's queries.
      webview: { available: true, throughput: 25, label: "WebGPU (gpu-input)", workers: 2, maxScoreDiff: 0.9312 },
      recommended: "native",
      userChoice: null,
    };
    expect(state).toMatchObject({ status: "ready", record: { ...record, webview: { ...record.webview, available: false } }, error: null });
    expect(state.record?.webview.reason).toBe("outputs differ from the CPU reference (max score difference 0.931)");
    expect(stored()).toEqual({ ...state.record, key: DEFAULT_ENGINE_KEY });
    expect(fake.backend.listenerCount("engine-test-progress")).toBe(0);
    expect(state).toMatchObject({ progress: null, outcome: "ready", waitingAnalysis: false });
  });

  it.each([
    { what: "scores within 0.1 of the reference", diff: 0.1, available: true },
    { what: "one score further than 0.1", diff: 0.1001, available: false },
  ])("keeps the in-window engine with $what", async ({ diff, available }) => {
    // The reference's only non-zero score is `diff`; the workers answer 0 for it.
    const reference = DEFAULT_BENCHMARK.reference.map((r, i) => ({ ...r, score: i === 0 ? diff : 0 }));
    install({ benchmark: benchmarkWith({ reference }) });
    const { record } = await runTest();
    expect(record?.webview.maxScoreDiff).toBe(diff);
    expect(record?.webview.available).toBe(available);
    expect(record?.webview.reason).toBe(available ? undefined : "outputs differ from the CPU reference (max score difference 0.100)");
  });

  it.each([
    { what: "at exactly 1.05 times native", native: 10, benchmarkMs: 4000, webview: 10.5, recommended: "native" },
    { what: "above 1.05 times native", native: 10, benchmarkMs: 3960, webview: 10.606, recommended: "webview" },
    { what: "slower", native: 40, benchmarkMs: 1200, webview: 35, recommended: "native" },
  ])("recommends by throughput: webview $what", async ({ native, benchmarkMs, webview, recommended }) => {
    install({ benchmark: benchmarkWith({ throughput: native, reference: [] }) });
    // 21 timed runs per worker: 42 in all.
    script = { ...script, benchmarkMs, timedRuns: 21 };
    const { record } = await runTest();
    expect(record?.webview.throughput).toBeCloseTo(webview, 3);
    expect(record?.webview.maxScoreDiff).toBe(0);
    expect(record?.recommended).toBe(recommended);
  });

  it("compares the workers' scores with the native reference, query by query", async () => {
    install({
      benchmark: benchmarkWith({
        reference: [
          { query: 2, score: 0.9 },
          { query: 5, score: 0.25 },
        ],
      }),
    });
    script = { ...script, scores: [0, 0, 0.86, 0, 0, 0.29] };
    const { record } = await runTest();
    expect(record?.webview).toMatchObject({ available: true });
    expect(record?.webview.maxScoreDiff).toBeCloseTo(0.04, 10);
  });

  it("records a failed native benchmark as unavailable and recommends the in-window engine", async () => {
    install({ benchmark: { error: "no throughput measured for the chosen provider" } });
    const { record, outcome, status } = await runTest();
    expect({ status, outcome }).toEqual({ status: "ready", outcome: "ready" });
    expect(record?.native).toEqual({ available: false, reason: "no throughput measured for the chosen provider" });
    expect(record?.webview).toEqual({ available: true, throughput: 25, label: "WebGPU (gpu-input)", workers: 2 });
    expect(record?.recommended).toBe("webview");
  });

  it.each([
    { what: "its load", over: { loadError: "Failed to create the inference session" }, reason: "Error: Failed to create the inference session" },
    { what: "its benchmark", over: { benchmarkError: "benchmark: no logits output" }, reason: "Error: benchmark: no logits output" },
  ])("records an in-window engine whose $what fails as unavailable, with the error's name", async ({ over, reason }) => {
    script = { ...script, ...over };
    const { record } = await runTest();
    expect(record?.webview).toEqual({ available: false, reason, workers: 2 });
    expect(record?.recommended).toBe("native");
    for (const r of runners) expect(r.terminated).toBe(true);
  });

  it("when neither engine can be measured still makes a record, recommending the in-window engine", async () => {
    install({ engineUnavailable: "bundled model not found at /opt/velmora/resources/model/velmora-rally.onnx" });
    script = { ...script, loadError: "no WebGPU adapter" };
    const { record } = await runTest();
    expect(record).toMatchObject({
      native: { available: false, reason: "bundled model not found at /opt/velmora/resources/model/velmora-rally.onnx" },
      webview: { available: false, reason: "Error: no WebGPU adapter" },
      recommended: "webview",
    });
  });

  it("on iOS measures only the native engine, whose steps are the whole progress", async () => {
    freshStore(true);
    const seen: (number | null)[] = [];
    subscribe(() => seen.push(getState().progress));
    const { record } = await runTest();
    expect(runners).toHaveLength(0);
    expect(record?.webview).toEqual({ available: false, reason: "not tested on iOS (WebView memory limit)", workers: 2 });
    expect(seen.filter((p) => p !== null).at(-1)).toBe(1);
    expect(seen).toContain(5 / 6);
  });

  it("joins a second caller to the running test", async () => {
    const first = retest();
    const second = retest();
    expect(second).toBe(first);
    await settle();
    await first;
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(1);
    expect(runners).toHaveLength(2);
    // A later call starts a new test.
    await runTest();
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(2);
  });

  it("lets the automatic test join one the user started first", async () => {
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(10);
    fake.engine.hold();
    const manual = retest();
    await vi.advanceTimersByTimeAsync(5000);
    expect(getState().status).toBe("testing");
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(1);
    expect(retest()).toBe(manual);
  });

  it("logs a record it cannot store and uses it anyway", async () => {
    fake.backend.fail("analysis_engine_selection_set", "No space left on device (os error 28)");
    const { status, record } = await runTest();
    expect(status).toBe("ready");
    expect(record?.recommended).toBe("native");
    expect(warn).toHaveBeenCalledWith("[engine-selection] could not store the record", "No space left on device (os error 28)");
  });

  it.each([
    { what: "pending", record: null, status: "pending" },
    { what: "ready", record: { ...oldRecord(), key: DEFAULT_ENGINE_KEY }, status: "ready" },
  ])("after a failure goes back from $what to $status, keeping the record, outcome failed", async ({ record, status }) => {
    install({ engineRecord: record });
    // A clock that cannot date the record.
    freshStore(false, { now: () => Number.NaN });
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(10);
    const before = getState().record;
    const state = await runTest();
    expect(state).toMatchObject({ status, record: before, outcome: "failed", error: "RangeError: Invalid time value", progress: null });
  });
});

describe("stopping the test for an analysis", () => {
  it("during the in-window part ends it without a new record, outcome ready, back to pending", async () => {
    const seen: EngineTestState[] = [];
    initEngineSelection();
    await vi.advanceTimersByTimeAsync(3100);
    expect(runners).toHaveLength(2);
    subscribe(() => seen.push(getState()));

    const stopped = stopTestForAnalysis();
    expect(getState()).toMatchObject({ waitingAnalysis: true, toastHidden: false, status: "testing" });
    await stopped;
    for (const r of runners) expect(r.terminated).toBe(true);
    expect(getState()).toMatchObject({
      status: "pending",
      record: null,
      outcome: "ready",
      error: "Error: stopped for an analysis",
      waitingAnalysis: false,
      progress: null,
    });
    expect(stored()).toBeNull();
    expect(fake.backend.callsOf("analysis_engine_selection_set")).toHaveLength(0);
    // Nothing runs again by itself.
    await settle();
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(1);
    expect(seen.some((s) => s.waitingAnalysis)).toBe(true);
  });

  it("during the native benchmark waits for its answer and makes no in-window measure; a ready store stays ready", async () => {
    install({ engineRecord: { ...oldRecord(), key: DEFAULT_ENGINE_KEY } });
    initEngineSelection();
    await settle();
    const release = fake.engine.hold();
    void retest();
    await vi.advanceTimersByTimeAsync(50);
    let ended = false;
    const stopped = stopTestForAnalysis().then(() => {
      ended = true;
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(ended).toBe(false);
    expect(getState()).toMatchObject({ status: "testing", waitingAnalysis: true });
    release();
    await settle();
    await stopped;
    expect(runners).toHaveLength(0);
    expect(getState()).toMatchObject({ status: "ready", record: oldRecord(), outcome: "ready", waitingAnalysis: false });
  });

  it("brings a hidden toast back and returns at once when no test runs", async () => {
    await stopTestForAnalysis();
    expect(getState().waitingAnalysis).toBe(false);
    void retest();
    await vi.advanceTimersByTimeAsync(10);
    hidePreparationToast();
    expect(getState().toastHidden).toBe(true);
    const stopped = stopTestForAnalysis();
    expect(getState().toastHidden).toBe(false);
    await settle();
    await stopped;
  });
});

describe("the user's choice", () => {
  it("does nothing without a record", async () => {
    await chooseEngine("webview");
    expect(getState().record).toBeNull();
    expect(fake.backend.callsOf("analysis_engine_selection_set")).toHaveLength(0);
  });

  it("is kept at once, stored, used for analyses and kept by later tests", async () => {
    await runTest();
    const before = getState();
    await chooseEngine("webview");
    expect(getState()).not.toBe(before);
    expect(getState().record).toEqual({ ...before.record, userChoice: "webview" });
    expect(stored()?.userChoice).toBe("webview");
    expect(engineFor()).toEqual({ engine: "webview", reason: "chosen by the user" });
    await runTest();
    expect(getState().record?.userChoice).toBe("webview");
    expect(stored()?.userChoice).toBe("webview");
  });

  it("made while the new record is being stored wins over the test's copy", async () => {
    await runTest();
    let releaseSet!: () => void;
    const stores: unknown[] = [];
    fake.backend.add("analysis_engine_selection_set", async ({ args }) => {
      stores.push(args.payload.record);
      if (stores.length === 1) await new Promise<void>((r) => (releaseSet = r));
      return fake.engine.store(args.payload.record);
    });
    const test = retest();
    await vi.advanceTimersByTimeAsync(5000);
    expect(stores).toHaveLength(1);
    await chooseEngine("webview");
    releaseSet();
    await settle();
    await test;
    expect(getState().record?.userChoice).toBe("webview");
    expect(stored()).toMatchObject({ userChoice: "webview", testedAt: getState().record?.testedAt });
  });
});
