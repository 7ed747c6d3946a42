// The run manager's state: the active project and the last known run of every project touched
// since the page was loaded. Every change makes a new state object (and a new snapshot for the
// run that changed), so that screens can compare by identity, then notifies the subscribers.
import type { AnalysisResults } from "@/bridge/types/store";

export type RunPhase = "running" | "pausing" | "paused" | "completed" | "error";

/** The phases reported to transition listeners ("pausing" is not). */
export type TransitionPhase = Exclude<RunPhase, "pausing">;

/** One analysis log line. `time` is a date-time value; entries read back from the stored log
 *  keep their ISO-8601 text. */
export interface RunLogEntry {
  time: Date | string;
  message: string;
}

export interface RunSnapshot {
  projectId: string;
  phase: RunPhase;
  /** Percent 0..100 as the pipeline last reported it, or the start value. */
  progress: number;
  /** "" at start, then "inference", "intervals", "done". */
  stage: string;
  logs: readonly RunLogEntry[];
  /** Object URL of the latest preview (a JPEG blob). */
  previewUrl: string | null;
  error: string | null;
  /** Analysis time over every run of the project's analysis, set on pause and completion. */
  elapsedSeconds: number;
  result: AnalysisResults | null;
  /** Why an interrupted run paused; null for a pause the user asked for. */
  pauseReason: string | null;
}

export interface AnalysisState {
  activeProjectId: string | null;
  runs: ReadonlyMap<string, RunSnapshot>;
}

type Listener = () => void;
type TransitionListener = (projectId: string, phase: TransitionPhase) => void;

const INITIAL: AnalysisState = { activeProjectId: null, runs: new Map() };

let state: AnalysisState = INITIAL;
const listeners = new Set<Listener>();
const transitionListeners = new Set<TransitionListener>();

// A failing screen must not break a run's bookkeeping.
function callEach<A extends unknown[]>(set: Set<(...args: A) => void>, ...args: A): void {
  for (const listener of [...set]) {
    try {
      listener(...args);
    } catch (error) {
      console.error("[analysis] state listener failed:", error);
    }
  }
}

/** The current state; the same object until the next change. */
export function getAnalysisState(): AnalysisState {
  return state;
}

/** The state of the pre-rendered page. */
export function getServerAnalysisState(): AnalysisState {
  return INITIAL;
}

/** Calls `listener` after every state change; answers the function that unsubscribes. */
export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Calls `listener` when a run enters "running", "paused", "completed" or "error". */
export function subscribeTransitions(listener: TransitionListener): () => void {
  transitionListeners.add(listener);
  return () => {
    transitionListeners.delete(listener);
  };
}

export function reportTransition(projectId: string, phase: TransitionPhase): void {
  callEach(transitionListeners, projectId, phase);
}

export function snapshotOf(projectId: string): RunSnapshot | undefined {
  return state.runs.get(projectId);
}

/** One state change: the active project and/or a project's snapshot (replaced, patched, or
 *  removed with null). A patch of a project without a snapshot changes nothing. */
export function changeState(change: {
  activeProjectId?: string | null;
  projectId?: string;
  snapshot?: RunSnapshot | null;
  patch?: Partial<Omit<RunSnapshot, "projectId">>;
}): void {
  let runs = state.runs;
  if (change.projectId !== undefined) {
    const id = change.projectId;
    const current = runs.get(id);
    if (change.snapshot === null) {
      if (current) {
        const next = new Map(runs);
        next.delete(id);
        runs = next;
      }
    } else if (change.snapshot) {
      runs = new Map(runs).set(id, change.snapshot);
    } else if (change.patch && current) {
      runs = new Map(runs).set(id, { ...current, ...change.patch });
    }
  }
  const activeProjectId = change.activeProjectId === undefined ? state.activeProjectId : change.activeProjectId;
  if (runs === state.runs && activeProjectId === state.activeProjectId) return;
  state = { activeProjectId, runs };
  callEach(listeners);
}

/** Appends lines to a project's log, all with the same time; nothing without a snapshot or lines. */
export function appendLog(projectId: string, lines: readonly string[], time: Date): void {
  const current = state.runs.get(projectId);
  if (!current || lines.length === 0) return;
  changeState({ projectId, patch: { logs: [...current.logs, ...lines.map((message) => ({ time, message }))] } });
}

/** Tests: the initial state, no listeners. */
export function resetAnalysisState(): void {
  state = INITIAL;
  listeners.clear();
  transitionListeners.clear();
}
