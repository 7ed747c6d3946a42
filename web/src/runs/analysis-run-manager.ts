// The analysis run manager: the page's only owner of analysis runs. At most one runs at a time;
// every start, pause, stop and replayed recovery goes through one serial queue. A run persists as
// it goes (frame rows, status and progress, elapsed time, log, latest preview), so that a paused,
// failed or interrupted analysis resumes from the frame after the highest stored one; on
// completion it stores the results, marks the project completed and makes the intervals the
// editor's source.
import type { PoiData } from "@/bridge/types/store";
import { errorText } from "@/ui/error-text";
import { appendLog, changeState, getAnalysisState, reportTransition, snapshotOf, type RunLogEntry, type RunSnapshot } from "@/runs/analysis-state";
import { FrameRowWriter, type RowsGivenUp } from "@/runs/frame-row-writer";
import { frameRow, trackPointOf } from "@/runs/frame-rows";
import { isAutoResumeReason, pauseReasonText } from "@/runs/pause-reasons";
import { pageRunDeps } from "@/runs/page-run-deps";
import type { RecoveryOutcome } from "@/runs/recovery-plan";
import type { JournalFrame, RunManagerDeps, RunPipeline } from "@/runs/run-manager-deps";
import { gatherRecoveredRuns, type RecoveryEntry } from "@/runs/start-up-recovery";

export {
  getAnalysisState,
  getServerAnalysisState,
  subscribe,
  subscribeTransitions,
  type AnalysisState,
  type RunLogEntry,
  type RunPhase,
  type RunSnapshot,
  type TransitionPhase,
} from "@/runs/analysis-state";
export { resolveProjectStatus, type ShownStatus } from "@/runs/project-status";
export type { RecoveryOutcome } from "@/runs/recovery-plan";

/** Frames taken over from a native run journal at start-up, and what to do after them. */
export interface RecoveredRun {
  frames: JournalFrame[];
  outcome: RecoveryOutcome;
}

export interface AnalysisStartOptions {
  /** The video's URL, normally the `velvideo` URL of its path. */
  videoSrc: string;
  /** The play area in source-video pixels; null reads the stored one. */
  roi: PoiData | null;
  showPreview: boolean;
  /** The log to continue when the project has no snapshot yet. */
  logs: readonly RunLogEntry[];
  /** Percent shown and written at the start. */
  progress: number;
  recovered?: RecoveredRun;
}

export const MODEL_PATH = "/model/velmora-rally.onnx";
export const FLUSH_INTERVAL_MS = 1000;
export const PREVIEW_SAVE_INTERVAL_MS = 5000;
/** Longest wait for a run's finishing step after a pause or a discard. */
export const FINISH_WAIT_MS = 5000;
/** Sampling rate of the stored frame indices. */
const FRAMES_PER_SECOND = 15;

const NO_AREA = "ATTENZIONE: nessuna area di gioco (ROI) attiva. Il rilevamento della pallina su inquadrature larghe sarà fortemente degradato.";

interface ActiveRun {
  projectId: string;
  options: AnalysisStartOptions;
  pipeline: RunPipeline | null;
  cancelled: boolean;
  discarded: boolean;
  completing: boolean;
  /** Settles when the run's finishing step has run. */
  done: Promise<void>;
  rows: FrameRowWriter;
  flushTimer: unknown;
  stopHiddenListener: (() => void) | null;
  statusChain: Promise<void>;
  accumulatedElapsed: number;
  startedAt: number;
  lastPreviewSave: number;
}

let deps: RunManagerDeps = pageRunDeps;
let active: ActiveRun | null = null;
let queueTail: Promise<unknown> = Promise.resolve();
let recovery: Promise<void> | null = null;

// ---- public operations ----

/** Queued: nothing when this project's run is already active; otherwise pauses another
 *  project's run, then begins this one. Settles once the run has started, not when it ends. */
export function startAnalysis(projectId: string, options: AnalysisStartOptions): Promise<void> {
  return enqueue(async () => {
    if (active?.projectId === projectId) return;
    if (active) await pauseRun(active, null);
    await beginRun(projectId, options);
  });
}

/** Queued: pauses the active run when it belongs to this project. */
export function pauseAnalysis(projectId: string): Promise<void> {
  return enqueue(async () => {
    if (active?.projectId === projectId) await pauseRun(active, null);
  });
}

/** Queued: discards the active run when it belongs to this project (nothing more of it is
 *  stored), then removes the project's snapshot in every case. */
export function stopAnalysis(projectId: string): Promise<void> {
  return enqueue(async () => {
    if (active?.projectId === projectId) await discardRun(active);
    removeSnapshot(projectId);
  });
}

/** Removes the project's snapshot unless its run is the active one. */
export function clearAnalysisSnapshot(projectId: string): void {
  if (getAnalysisState().activeProjectId === projectId) return;
  removeSnapshot(projectId);
}

/** Once per page: settles the projects that an earlier start left "extracting" and replays the
 *  runs recovered from native run journals. Later calls answer the first call's completion. */
export function recoverStaleAnalyses(): Promise<void> {
  recovery ??= recoverStale();
  return recovery;
}

// ---- the queue ----

function enqueue<T>(task: () => Promise<T>): Promise<T> {
  const result = queueTail.then(task);
  queueTail = result.catch(() => undefined);
  return result;
}

// ---- beginning a run ----

function log(projectId: string, ...lines: string[]): void {
  appendLog(projectId, lines, new Date(deps.now()));
}

async function beginRun(projectId: string, options: AnalysisStartOptions): Promise<ActiveRun> {
  const previous = snapshotOf(projectId);
  if (previous?.previewUrl) deps.revokeObjectURL(previous.previewUrl);
  const snapshot: RunSnapshot = {
    projectId,
    phase: "running",
    progress: options.progress,
    stage: "",
    logs: previous ? previous.logs : options.logs,
    previewUrl: null,
    error: null,
    elapsedSeconds: previous?.elapsedSeconds ?? 0,
    result: null,
    pauseReason: null,
  };
  changeState({ activeProjectId: projectId, projectId, snapshot });
  reportTransition(projectId, "running");

  const run: ActiveRun = {
    projectId,
    options,
    pipeline: null,
    cancelled: false,
    discarded: false,
    completing: false,
    done: Promise.resolve(),
    rows: new FrameRowWriter({
      save: (rows) => deps.store.saveFrameResults(projectId, rows),
      skipped: () => run.discarded,
      onGiveUp: (lost) => rowsGivenUp(run, lost),
      delay: (ms) => new Promise((resolve) => deps.setTimeout(resolve, ms)),
    }),
    flushTimer: null,
    stopHiddenListener: null,
    statusChain: Promise.resolve(),
    accumulatedElapsed: 0,
    startedAt: 0,
    lastPreviewSave: 0,
  };
  active = run;
  try {
    await startPipeline(run);
  } catch (error) {
    await failRun(run, error);
  }
  return run;
}

async function startPipeline(run: ActiveRun): Promise<void> {
  const { store } = deps;
  const { projectId, options } = run;
  const area = options.roi ?? (await store.getPoi(projectId).catch(() => null));
  if (area) {
    const r = Math.round;
    log(projectId, `Area di gioco (ROI) attiva: ${r(area.x)},${r(area.y)} ${r(area.width)}x${r(area.height)}`);
    await store.savePoi(projectId, area.x, area.y, area.width, area.height).catch(() => {});
  } else {
    log(projectId, NO_AREA);
  }
  queueStatus(run, "extracting", options.progress);
  log(projectId, "Avvio estrazione...");

  const last = await store.getLastFrameIndex(projectId).catch(() => null);
  const resume = typeof last === "number" && last >= 0 ? last + 1 : 0;
  if (resume > 0) log(projectId, `Ripresa dal frame ${resume}`);

  const pipeline = deps.createPipeline(options.videoSrc, MODEL_PATH);
  run.pipeline = pipeline;
  pipeline.setShowPreview(options.showPreview);
  const project = await store.getProject(projectId).catch(() => null);
  pipeline.setTitle(project?.name ?? null);
  pipeline.setProjectId(projectId);
  if (resume > 0) pipeline.setStartOffset(resume, resume / FRAMES_PER_SECOND);
  if (area) pipeline.setAreaPolygon(areaCorners(area));

  const stored = await store.getFrameResults(projectId);
  if (stored.length > 0) {
    pipeline.setExistingDetections(stored.map(trackPointOf));
    log(projectId, `Caricati ${stored.length} rilevamenti esistenti`);
  }
  if (options.recovered) {
    const frames = options.recovered.frames.filter((f) => f.frameIdx >= resume);
    log(projectId, `Frame recuperati dal motore nativo: ${frames.length} (esito: ${options.recovered.outcome})`);
    pipeline.setRecovered(frames, options.recovered.outcome, () => run.rows.settle());
  }

  pipeline.setFrameResultCallback((frameIdx, timestamp, hasBall, conf, pos) => {
    if (!run.cancelled) run.rows.add(frameRow(frameIdx, timestamp, hasBall, conf, pos));
  });
  pipeline.setCallbacks(
    (percent, stage) => {
      if (run.cancelled) return;
      changeState({ projectId, patch: { progress: percent, stage } });
      queueStatus(run, "extracting", percent);
    },
    (lines) => {
      if (!run.cancelled) log(projectId, ...lines);
    },
    (url) => showPreview(run, url),
  );

  run.accumulatedElapsed = (await store.getTiming(projectId).catch(() => null)) ?? 0;
  run.flushTimer = deps.setInterval(() => void run.rows.flush(), FLUSH_INTERVAL_MS);
  run.stopHiddenListener = deps.onPageHidden(() => void run.rows.flush());
  run.startedAt = deps.now();
  run.done = finishRun(run);
}

/** The play area's corners in source-video pixels: top-left, top-right, bottom-right, bottom-left. */
function areaCorners(a: PoiData) {
  return [
    { x: a.x, y: a.y },
    { x: a.x + a.width, y: a.y },
    { x: a.x + a.width, y: a.y + a.height },
    { x: a.x, y: a.y + a.height },
  ];
}

function showPreview(run: ActiveRun, url: string): void {
  if (run.cancelled) {
    if (url) deps.revokeObjectURL(url);
    return;
  }
  const previous = snapshotOf(run.projectId)?.previewUrl;
  if (previous && previous !== url) deps.revokeObjectURL(previous);
  changeState({ projectId: run.projectId, patch: { previewUrl: url || null } });
  const now = deps.now();
  if (url && now - run.lastPreviewSave > PREVIEW_SAVE_INTERVAL_MS) {
    run.lastPreviewSave = now;
    savePreviewFromUrl(run.projectId, url).catch(() => {});
  }
}

async function savePreviewFromUrl(projectId: string, url: string): Promise<void> {
  await deps.store.savePreview(projectId, await deps.readPreview(url));
}

/** Status writes reach the store in order; a discarded run's queued writes are skipped. */
function queueStatus(run: ActiveRun, status: string, progress: number): void {
  run.statusChain = run.statusChain.then(async () => {
    if (run.discarded) return;
    await deps.store.updateProjectStatus(run.projectId, status, progress).catch(() => {});
  });
}

function rowsGivenUp(run: ActiveRun, lost: RowsGivenUp): void {
  log(run.projectId, `ERRORE: ${lost.rows} frame non salvati dopo ripetuti tentativi: ${errorText(lost.error)}`);
  // The finishing step of a completing run takes the failure itself.
  if (!run.completing) void failRun(run, lost.error);
}

// ---- the end of a run ----

function stopTimers(run: ActiveRun): void {
  if (run.flushTimer !== null) deps.clearInterval(run.flushTimer);
  run.flushTimer = null;
  run.stopHiddenListener?.();
  run.stopHiddenListener = null;
}

/** Stops the run's timers; when it is the active run, clears it, in the same state change as the
 *  final snapshot fields. */
function releaseRun(run: ActiveRun, patch?: Partial<RunSnapshot>): void {
  stopTimers(run);
  const wasActive = active === run;
  if (wasActive) active = null;
  changeState({ ...(wasActive ? { activeProjectId: null } : {}), projectId: run.projectId, patch });
}

function elapsedOf(run: ActiveRun): number {
  return run.startedAt > 0 ? run.accumulatedElapsed + (deps.now() - run.startedAt) / 1000 : run.accumulatedElapsed;
}

async function finishRun(run: ActiveRun): Promise<void> {
  const { store } = deps;
  const { projectId } = run;
  let result: Awaited<ReturnType<RunPipeline["run"]>>;
  try {
    result = await run.pipeline!.run();
  } catch (error) {
    if (run.cancelled) return;
    const reason = deps.interruptionReason(error);
    if (reason === null) return failRun(run, error);
    await pauseRun(run, pauseReasonText(reason), { wait: false });
    if (isAutoResumeReason(reason)) enqueue(() => autoResume(run)).catch(() => {});
    return;
  }
  if (run.cancelled) return;
  run.completing = true;
  stopTimers(run);
  const elapsed = elapsedOf(run);
  // A video that ends early completes at the share it holds, not at 100.
  const finalPercent = result.shortEnd ? result.shortEnd.percent : 100;
  const results = {
    intervals: result.intervals.map(({ start, end }) => ({ start, end })),
    totalDetections: result.totalDetections,
    elapsedSeconds: elapsed,
  };
  try {
    await run.rows.settle();
    await run.statusChain;
    if (run.discarded) return;
    if (run.rows.lost) return failRun(run, run.rows.lost.error);
    await store.updateProjectResults(projectId, JSON.stringify(results));
    await store.updateProjectStatus(projectId, "completed", finalPercent);
    await deps.clearNativeJournal(projectId);
    await store.initEditSource(projectId, JSON.stringify(results.intervals)).catch(() => {});
  } catch (error) {
    return failRun(run, error);
  }
  log(projectId, `Analisi completata! ${result.detections.length} frame processati`);
  log(projectId, `Rilevamenti: ${results.totalDetections}, Intervalli: ${results.intervals.length}`);
  if (result.shortEnd) {
    const s = result.shortEnd;
    log(
      projectId,
      `Il video finisce prima della sua durata: analizzato fino al frame ${s.frameIdx} (${s.timestamp.toFixed(1)}s di ${s.durationSec.toFixed(1)}s, ${s.percent}%)`,
    );
  }
  saveLog(projectId);
  releaseRun(run, { phase: "completed", progress: finalPercent, elapsedSeconds: elapsed, result: results });
  reportTransition(projectId, "completed");
}

function saveLog(projectId: string): Promise<void> {
  const logs = snapshotOf(projectId)?.logs ?? [];
  return deps.store.saveLogs(projectId, JSON.stringify(logs)).then(
    () => {},
    () => {},
  );
}

/** Ends a run in "error" with the failure's own text. Nothing when the run is already
 *  cancelled or is not the active one. */
async function failRun(run: ActiveRun, error: unknown): Promise<void> {
  if (run.cancelled || active !== run) return;
  const { projectId } = run;
  run.cancelled = true;
  run.pipeline?.abort();
  stopTimers(run);
  await run.rows.settle();
  await run.statusChain;
  const message = errorText(error);
  log(projectId, `ERRORE: ${message}`);
  await deps.store.updateProjectStatus(projectId, "error", snapshotOf(projectId)?.progress ?? 0).catch(() => {});
  await deps.clearNativeJournal(projectId);
  releaseRun(run, { phase: "error", error: message });
  reportTransition(projectId, "error");
}

/** Pauses a run: nothing more of the pipeline's is taken, the rows and statuses already handed
 *  over are written, then "paused" with the timing, log and preview. A run that is completing
 *  completes instead. Unless told not to, waits (at most 5 s) for the run's finishing step. */
async function pauseRun(run: ActiveRun, reason: string | null, { wait = true } = {}): Promise<void> {
  if (run.completing) {
    await run.done;
    return;
  }
  if (run.cancelled) {
    await capped(run.done);
    return;
  }
  const { store } = deps;
  const { projectId } = run;
  run.cancelled = true;
  run.pipeline?.abort();
  stopTimers(run);
  changeState({ projectId, patch: { phase: "pausing" } });
  const progress = snapshotOf(projectId)?.progress ?? 0;
  const elapsed = elapsedOf(run);
  await run.rows.settle();
  await run.statusChain;
  await store.updateProjectStatus(projectId, "paused", progress).catch(() => {});
  await deps.clearNativeJournal(projectId);
  const percent = Math.round(progress);
  log(projectId, reason ? `Analisi in pausa (${percent}%): ${reason}` : `Analisi in pausa (${percent}%)`);
  releaseRun(run, { phase: "paused", elapsedSeconds: elapsed, pauseReason: reason });
  reportTransition(projectId, "paused");
  await store.saveTiming(projectId, elapsed).catch(() => {});
  await saveLog(projectId);
  const preview = snapshotOf(projectId)?.previewUrl;
  if (preview) await savePreviewFromUrl(projectId, preview).catch(() => {});
  if (wait) await capped(run.done);
}

/** Throws a run away: nothing more of it is written; the caller removes its snapshot. */
async function discardRun(run: ActiveRun): Promise<void> {
  run.cancelled = true;
  run.discarded = true;
  run.pipeline?.abort();
  stopTimers(run);
  run.rows.clear();
  releaseRun(run);
  await run.rows.settled();
  await run.statusChain;
  await capped(run.done);
  await deps.clearNativeJournal(run.projectId);
}

/** Waits for `done`, at most FINISH_WAIT_MS. */
async function capped(done: Promise<void>): Promise<void> {
  let timer: unknown = null;
  await Promise.race([done, new Promise<void>((resolve) => (timer = deps.setTimeout(resolve, FINISH_WAIT_MS)))]);
  deps.clearTimeout(timer);
}

function removeSnapshot(projectId: string): void {
  const url = snapshotOf(projectId)?.previewUrl;
  if (url) deps.revokeObjectURL(url);
  changeState({ projectId, snapshot: null });
}

async function autoResume(interrupted: ActiveRun): Promise<void> {
  const { projectId } = interrupted;
  const snapshot = snapshotOf(projectId);
  if (active || interrupted.discarded || snapshot?.phase !== "paused") return;
  log(projectId, "Ripresa automatica dopo la pausa in background");
  await beginRun(projectId, { ...interrupted.options, progress: snapshot.progress, recovered: undefined });
}

// ---- start-up recovery ----

async function recoverStale(): Promise<void> {
  const entries = await gatherRecoveredRuns(deps, getAnalysisState().activeProjectId);
  for (const entry of entries) enqueue(() => replay(entry)).catch(() => {});
}

/** A recovered run, unless another run is active meanwhile (the project then stays "paused"
 *  with its journal); the next entry waits for its end unless it goes on analysing. */
async function replay(entry: RecoveryEntry): Promise<void> {
  if (active) return;
  const { frames, outcome } = entry;
  const run = await beginRun(entry.projectId, {
    videoSrc: entry.videoSrc,
    roi: null,
    showPreview: true,
    logs: entry.logs,
    progress: entry.progress,
    recovered: { frames, outcome },
  });
  if (outcome !== "continue") await run.done;
}

// ---- tests ----

/** Tests: a manager over other facilities, with no run, queue or recovery behind it. The state
 *  itself is reset with `resetAnalysisState`. */
export function resetRunManagerForTests(overrides: Partial<RunManagerDeps> = {}): void {
  deps = { ...pageRunDeps, ...overrides };
  active = null;
  queueTail = Promise.resolve();
  recovery = null;
}
