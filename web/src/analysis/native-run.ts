// The page's client of the native analysis engine: one run started over a channel, its events
// turned into frame records, log lines and one outcome; and the small engine commands.
import {
  analysisEngineInfo,
  clearAnalysisJournal,
  prepareAnalysisEngine,
  recoverAnalysisRun,
  startAnalysisRun,
  stopAnalysisRun,
} from "@/bridge/analysis-commands";
import { isInsideShell } from "@/bridge/shell";
import type { EngineInfo, NativeFrameOutput, RunEvent, RunRequest, Timings } from "@/bridge/types/analysis";
import { nativeVideoPath } from "@/bridge/video-url";
import type { FrameOutput, RunOptions } from "./types";

export { nativeVideoPath };

/** The run options that go into the native request; the worker-only ones stay behind. */
export const NATIVE_OPTION_KEYS = [
  "startTime",
  "startFrame",
  "targetFps",
  "durationSec",
  "areaPolygon",
  "drawPreview",
  "cropOnlyWithRoi",
  "idleSampling",
  "idleWindowSec",
  "idleStride",
  "idleIgnoreStatic",
  "idleKeepAliveSec",
  "idleHitMinConf",
] as const satisfies readonly (keyof RunOptions)[];

export type NativeRunOptions = Pick<RunOptions, (typeof NATIVE_OPTION_KEYS)[number]>;

/** A native frame as the worker delivers its own: the preview as a JPEG blob. */
export type NativeRunFrame = Omit<FrameOutput, "timings"> & { timings: Timings };

export type NativeRunOutcome = { kind: "done" } | { kind: "fallback"; reason: string } | { kind: "interrupted"; reason: string };

/** The engine's description, or a substitute when it cannot be asked. */
export type NativeEngineDescription = EngineInfo | { available: false; reason: string };

/** What `recoverNativeRun` answers for a project with a run journal. */
export interface NativeRecovery {
  alive: boolean;
  frames: NativeFrameOutput[];
  end: RunEvent | null;
}

export interface NativeRunDeps {
  start: typeof startAnalysisRun;
  stop: typeof stopAnalysisRun;
  setTimeout: (run: () => void, ms: number) => unknown;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  /** A run that sends nothing for this long (in whole ticks) has lost its channel. */
  silenceLimitMs: number;
  tickMs: number;
  /** How long messages after the outcome still reach the callbacks before the channel closes. */
  closeGraceMs: number;
}

const DEFAULT_DEPS: NativeRunDeps = {
  start: startAnalysisRun,
  stop: stopAnalysisRun,
  setTimeout: (run, ms) => setTimeout(run, ms),
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  silenceLimitMs: 120_000,
  tickMs: 10_000,
  closeGraceMs: 5_000,
};

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The 17 fields of `analysis_start`'s request. */
export function nativeRunRequest(
  videoPath: string,
  options: NativeRunOptions,
  title: string | null = null,
  totalFrames: number | null = null,
  projectId: string | null = null,
): RunRequest {
  return {
    videoPath,
    startTime: options.startTime,
    startFrame: options.startFrame,
    targetFps: options.targetFps,
    durationSec: options.durationSec,
    areaPolygon: options.areaPolygon ?? null,
    drawPreview: options.drawPreview,
    cropOnlyWithRoi: options.cropOnlyWithRoi,
    idleSampling: options.idleSampling,
    idleWindowSec: options.idleWindowSec,
    idleStride: options.idleStride,
    idleIgnoreStatic: options.idleIgnoreStatic,
    idleKeepAliveSec: options.idleKeepAliveSec,
    idleHitMinConf: options.idleHitMinConf,
    title,
    totalFrames,
    projectId,
  };
}

function jpegBlob(base64: string): Blob {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type: "image/jpeg" });
}

/** A native frame with its Base64 preview turned into a blob (no blob when it has none). */
export function nativeFrameRecord(frame: NativeFrameOutput): NativeRunFrame {
  const { previewJpeg, ...rest } = frame;
  const record: NativeRunFrame = { ...rest, timings: rest.timings ?? {} };
  if (typeof previewJpeg === "string") record.previewBlob = jpegBlob(previewJpeg);
  return record;
}

type Settlement = { outcome: NativeRunOutcome } | { error: unknown };

export class NativeRun {
  runId: number | null = null;
  stopRequested = false;
  private readonly deps: NativeRunDeps;
  private settled = false;
  private started = false;

  constructor(deps: Partial<NativeRunDeps> = {}) {
    this.deps = { ...DEFAULT_DEPS, ...deps };
  }

  /** Runs the analysis; answers the first outcome, or rejects on a run error. One call per object. */
  run(
    videoPath: string,
    options: NativeRunOptions,
    onFrame: (frame: NativeRunFrame) => void,
    onLog: (line: string) => void,
    title: string | null = null,
    totalFrames: number | null = null,
    projectId: string | null = null,
  ): Promise<NativeRunOutcome> {
    if (this.started) return Promise.reject(new Error("a native run serves one run"));
    this.started = true;
    const deps = this.deps;
    return new Promise<NativeRunOutcome>((resolve, reject) => {
      let silentTicks = 0;
      let close = () => {};
      const ticks = Math.max(1, Math.ceil(deps.silenceLimitMs / deps.tickMs));
      const watchdog = deps.setInterval(() => {
        silentTicks += 1;
        if (silentTicks < ticks) return;
        this.stop();
        settle({ error: new Error(`native engine: no event from the run for ${Math.round(deps.silenceLimitMs / 1000)} s`) });
      }, deps.tickMs);

      const settle = (result: Settlement) => {
        if (this.settled) return;
        this.settled = true;
        deps.clearInterval(watchdog);
        deps.setTimeout(() => close(), deps.closeGraceMs);
        if ("outcome" in result) resolve(result.outcome);
        else reject(result.error);
      };

      const handle = (event: RunEvent) => {
        switch (event?.type) {
          case "log":
            for (const line of event.lines ?? []) onLog(line);
            break;
          case "results":
            for (const frame of event.frames ?? []) onFrame(nativeFrameRecord(frame));
            break;
          case "startError":
            settle({ outcome: { kind: "fallback", reason: `${event.stage}: ${event.reason}` } });
            break;
          case "error":
            settle({ error: new Error(`native engine: ${event.error}`) });
            break;
          case "ended":
          case "stopped":
            settle({ outcome: { kind: "done" } });
            break;
          case "interrupted":
            settle({ outcome: { kind: "interrupted", reason: event.reason ?? "" } });
            break;
        }
      };

      const started = deps.start(nativeRunRequest(videoPath, options, title, totalFrames, projectId), (event) => {
        silentTicks = 0;
        try {
          handle(event);
        } catch (error) {
          this.stop();
          settle({ error });
        }
      });
      close = started.close;
      started.runId.then(
        (id) => {
          this.runId = id;
          if (this.stopRequested) this.sendStop(id);
        },
        (error) => settle({ outcome: { kind: "fallback", reason: `start failed: ${messageOf(error)}` } }),
      );
    });
  }

  /** Asks the native side to stop; before the run id is known, the stop goes out when it arrives. */
  stop(): void {
    this.stopRequested = true;
    if (this.runId !== null) this.sendStop(this.runId);
  }

  private sendStop(runId: number): void {
    this.deps.stop(runId).catch(() => {});
  }
}

/** The native engine's description; outside the application or on a failure, a substitute. */
export async function nativeEngineInfo(): Promise<NativeEngineDescription> {
  if (!isInsideShell()) return { available: false, reason: "not running in the app" };
  try {
    return await analysisEngineInfo();
  } catch (error) {
    return { available: false, reason: `engine info failed: ${messageOf(error)}` };
  }
}

/** The run journal of a project (stopping a native run of it that is still alive), or null. */
export async function recoverNativeRun(projectId: string): Promise<NativeRecovery | null> {
  if (!isInsideShell()) return null;
  try {
    const answer = await recoverAnalysisRun(projectId);
    if (!answer.journal) return null;
    return { alive: answer.alive, frames: answer.journal.frames ?? [], end: answer.journal.end ?? null };
  } catch (error) {
    console.warn("[analysis] run recovery failed:", error);
    return null;
  }
}

/** Removes a project's run journal; never fails. */
export async function clearNativeJournal(projectId: string): Promise<void> {
  if (!isInsideShell()) return;
  try {
    await clearAnalysisJournal(projectId);
  } catch (error) {
    console.warn("[analysis] journal removal failed:", error);
  }
}

/** Has the native engine load its sessions for the next run; fire and forget. */
export function prepareNativeEngine(): void {
  if (!isInsideShell()) return;
  prepareAnalysisEngine().catch((error: unknown) => console.warn("[analysis] engine preparation failed:", error));
}
