// The engine store: which engine a new analysis uses. It measures the native and the in-window
// engine once on this machine (the engine test), keeps the result as a record that the native
// side stores, recommends an engine, and lets the user override the recommendation. The test
// runs by itself only when the stored record was made for another native engine key (first
// start, new version, new model, new runtime), else only on request.
import { listenEngineTestProgress, readEngineSelection, storeEngineSelection } from "@/bridge/engine-test-commands";
import { isIOSPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import { failureText, measureNativeEngine, measureWebViewEngine, STOPPED_FOR_ANALYSIS, type TestRunner, type WebViewTestHandle } from "@/runs/engine-measures";
import {
  asEngineRecord,
  chooseEngineFor,
  recommendEngine,
  type EngineChoice,
  type EngineName,
  type EngineSelectionRecord,
  type EngineTestStatus,
} from "@/runs/engine-records";
import { createTestRunner } from "@/runs/engine-test-runner";
import { listenerSet } from "@/runs/listener-set";

export type { EngineChoice, EngineMeasure, EngineName, EngineSelectionRecord, EngineTestStatus } from "@/runs/engine-records";
export { recommendEngine } from "@/runs/engine-records";

export interface EngineTestState {
  status: EngineTestStatus;
  /** The record in hand; while "pending" it may be an old one made for another key. */
  record: EngineSelectionRecord | null;
  /** The text of the last failure. */
  error: string | null;
  /** 0..1 while a test runs, else null. */
  progress: number | null;
  /** How the last test ended; null while one runs and before the first. */
  outcome: "ready" | "failed" | null;
  /** The user has hidden the model-preparation toast. */
  toastHidden: boolean;
  /** An analysis waits for the running test to end. */
  waitingAnalysis: boolean;
}

/** The facilities the store uses; tests replace them. */
export interface EngineTestDeps {
  createRunner: () => TestRunner;
  /** Wall-clock time in milliseconds since the epoch. */
  now: () => number;
  /** A monotonic clock in milliseconds. */
  monotonicNow: () => number;
  setTimer: (run: () => void, ms: number) => void;
  isIOS: () => boolean;
}

/** Delay of the automatic test after start-up. */
export const AUTOMATIC_TEST_DELAY_MS = 3000;
/** Steps assumed for the native part until its first progress event. */
export const NATIVE_STEPS_ASSUMED = 6;
export const WEBVIEW_STEPS = 2;

const INITIAL: EngineTestState = {
  status: "loading",
  record: null,
  error: null,
  progress: null,
  outcome: null,
  toastHidden: false,
  waitingAnalysis: false,
};

const defaultDeps = (): EngineTestDeps => ({
  createRunner: createTestRunner,
  now: () => Date.now(),
  monotonicNow: () => performance.now(),
  setTimer: (run, ms) => {
    setTimeout(run, ms);
  },
  isIOS: () => isIOSPlatform(),
});

let deps = defaultDeps();
let state = INITIAL;
const listeners = listenerSet();
let initialised = false;
/** The start-up read while it runs. */
let startup: Promise<void> | null = null;
/** The running test's completion. */
let running: Promise<void> | null = null;
let stoppedForAnalysis = false;
/** An analysis has started: the automatic test no longer runs. */
let automaticTestCalledOff = false;
let webviewTest: WebViewTestHandle | null = null;

function update(change: Partial<EngineTestState>): void {
  state = { ...state, ...change };
  listeners.notify();
}

export function getState(): EngineTestState {
  return state;
}

/** The state of the pre-rendered page. */
export function getServerState(): EngineTestState {
  return INITIAL;
}

/** Calls the listener after every change; answers the function that unsubscribes. */
export const subscribe = listeners.subscribe;

export function hidePreparationToast(): void {
  if (!state.toastHidden) update({ toastHidden: true });
}

export function showPreparationToast(): void {
  if (state.toastHidden) update({ toastHidden: false });
}

/** The first call reads the stored record: a matching one makes the store "ready"; none, or one
 *  made for another key, makes it "pending" and schedules the test; a failed read makes it
 *  "pending" without a test. Outside the application the store is "browser" for good. */
export function initEngineSelection(): void {
  if (initialised) return;
  initialised = true;
  if (!isInsideShell()) {
    update({ status: "browser", record: null });
    return;
  }
  startup = readStoredSelection().finally(() => {
    startup = null;
  });
}

async function readStoredSelection(): Promise<void> {
  try {
    const stored = await readEngineSelection<unknown>();
    const record = asEngineRecord(stored.record);
    if (record && stored.keyMatches) {
      update({ status: "ready", record });
      return;
    }
    update({ status: "pending", record });
    deps.setTimer(() => {
      // Not when a test has made a record meanwhile, nor once an analysis has started.
      if (!automaticTestCalledOff && state.status !== "ready") void retest();
    }, AUTOMATIC_TEST_DELAY_MS);
  } catch (error) {
    update({ status: "pending", error: failureText(error) });
  }
}

/** Starts the engine test, or answers the running one's completion. Never fails: failures end
 *  in the state. */
export function retest(): Promise<void> {
  if (state.status === "browser" || !isInsideShell()) return Promise.resolve();
  if (!running) {
    stoppedForAnalysis = false;
    running = runTest().finally(() => {
      running = null;
    });
  }
  return running;
}

class ProgressCounter {
  private nativeDone = 0;
  private nativeTotal = NATIVE_STEPS_ASSUMED;
  private nativeFinished = false;
  private webviewDone = 0;

  constructor(private readonly webviewTotal: number) {}

  native(done: number, total: number): void {
    if (this.nativeFinished) return;
    this.nativeDone = done;
    this.nativeTotal = total;
    this.publish();
  }

  finishNative(): void {
    this.nativeDone = this.nativeTotal;
    this.nativeFinished = true;
    this.publish();
  }

  webviewStep(): void {
    this.webviewDone += 1;
    this.publish();
  }

  private publish(): void {
    const total = this.nativeTotal + this.webviewTotal;
    const progress = total > 0 ? Math.min(1, (this.nativeDone + this.webviewDone) / total) : 0;
    if (state.status === "testing" && progress !== state.progress) update({ progress });
  }
}

async function runTest(): Promise<void> {
  // A test asked for while the stored record is being read starts after the read.
  if (startup) await startup;
  if (stoppedForAnalysis) {
    update({ waitingAnalysis: false });
    return;
  }
  const before = state.status;
  update({ status: "testing", error: null, progress: 0, outcome: null, toastHidden: false, waitingAnalysis: false });
  const isIOS = deps.isIOS();
  const progress = new ProgressCounter(isIOS ? 0 : WEBVIEW_STEPS);
  let unlisten: (() => void) | null = null;
  let end: Partial<EngineTestState>;
  try {
    unlisten = await listenEngineTestProgress((p) => progress.native(p.done, p.total)).catch(() => null);

    const native = await measureNativeEngine();
    progress.finishNative();
    if (stoppedForAnalysis) throw new Error(STOPPED_FOR_ANALYSIS);

    const webview = await measureWebViewEngine(native.reference, {
      createRunner: deps.createRunner,
      monotonicNow: deps.monotonicNow,
      isIOS,
      step: () => progress.webviewStep(),
      attach: (handle) => {
        webviewTest = handle;
      },
    });
    if (stoppedForAnalysis) throw new Error(STOPPED_FOR_ANALYSIS);

    const record: EngineSelectionRecord = {
      testedAt: new Date(deps.now()).toISOString(),
      native: native.measure,
      webview,
      recommended: recommendEngine(native.measure, webview),
      userChoice: state.record?.userChoice ?? null,
    };
    await storeEngineRecord(record);
    // A choice the user made while the record was being stored wins.
    const chosen = state.record?.userChoice ?? null;
    const final = chosen === record.userChoice ? record : { ...record, userChoice: chosen };
    if (final !== record) await storeEngineRecord(final);
    end = { status: "ready", record: final, outcome: "ready" };
  } catch (error) {
    end = {
      status: before === "ready" ? "ready" : "pending",
      error: failureText(error),
      outcome: stoppedForAnalysis ? "ready" : "failed",
    };
  }
  unlisten?.();
  webviewTest = null;
  update({ ...end, progress: null, waitingAnalysis: false });
}

/** Stores the record; a failure is only logged (the record serves this page, and the test runs
 *  again at the next start). */
async function storeEngineRecord(record: EngineSelectionRecord): Promise<void> {
  try {
    await storeEngineSelection(record);
  } catch (error) {
    console.warn("[engine-selection] could not store the record", error);
  }
}

/** Stops a running test so that an analysis can start, and waits until it has ended; an automatic
 *  test not yet started is called off. The native benchmark cannot be interrupted: a test
 *  stopped during it ends when the benchmark answers. */
export async function stopTestForAnalysis(): Promise<void> {
  automaticTestCalledOff = true;
  const test = running;
  if (!test) return;
  update({ waitingAnalysis: true, toastHidden: false });
  stoppedForAnalysis = true;
  webviewTest?.stop();
  await test.catch(() => {});
}

/** The engine for a new analysis, with the reason the analysis log shows. */
export function engineFor(): EngineChoice {
  return chooseEngineFor(state.status, state.record);
}

/** Keeps the user's choice in the record (a later test keeps it too); without a record nothing
 *  happens. */
export async function chooseEngine(engine: EngineName): Promise<void> {
  if (!state.record) return;
  const record = { ...state.record, userChoice: engine };
  update({ record });
  await storeEngineRecord(record);
}

/** Tests: a fresh store over other facilities. */
export function resetEngineSelectionForTests(overrides: Partial<EngineTestDeps> = {}): void {
  deps = { ...defaultDeps(), ...overrides };
  state = INITIAL;
  listeners.clear();
  initialised = false;
  startup = null;
  running = null;
  stoppedForAnalysis = false;
  automaticTestCalledOff = false;
  webviewTest = null;
}
