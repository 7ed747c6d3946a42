// A pipeline driven by the test: it reports frames, progress, log lines and previews when told,
// and its run ends when the test finishes, fails or interrupts it, or when it is aborted. Journal
// frames handed over with `setRecovered` are reported and committed as the real pipeline does.
import type { Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { AnalysisInterruptedError } from "@/analysis/pipeline";
import type { TrackPoint } from "@/analysis/types";
import type { RecoveryOutcome } from "@/runs/recovery-plan";
import type { JournalFrame, RunPipeline } from "@/runs/run-manager-deps";

type RunResult = Awaited<ReturnType<RunPipeline["run"]>>;

export class FakePipeline implements RunPipeline {
  showPreview: boolean | null = null;
  title: string | null | undefined = undefined;
  projectId: string | null = null;
  startOffset: { frame: number; time: number } | null = null;
  area: Point[] | null = null;
  existing: TrackPoint[] | null = null;
  recovered: { frames: JournalFrame[]; outcome: RecoveryOutcome; onCommitted: () => Promise<unknown> } | null = null;
  aborted = false;
  started = false;
  /** This run's track, after the earlier runs' points. */
  readonly track: TrackPoint[] = [];

  private onFrame: Parameters<RunPipeline["setFrameResultCallback"]>[0] | null = null;
  private onProgress: ((percent: number, stage: string) => void) | null = null;
  private onLog: ((lines: string[]) => void) | null = null;
  private onPreview: ((url: string) => void) | null = null;
  private resolveRun: ((result: RunResult) => void) | null = null;
  private rejectRun: ((error: unknown) => void) | null = null;

  constructor(
    readonly videoSrc: string,
    readonly modelPath: string,
  ) {}

  setShowPreview(flag: boolean): void {
    this.showPreview = flag;
  }
  setTitle(title: string | null): void {
    this.title = title;
  }
  setProjectId(id: string | null): void {
    this.projectId = id;
  }
  setStartOffset(frame: number, time: number): void {
    this.startOffset = { frame, time };
  }
  setAreaPolygon(points: Point[] | null): void {
    this.area = points;
  }
  setExistingDetections(list: TrackPoint[]): void {
    this.existing = list;
  }
  setRecovered(frames: JournalFrame[], outcome: RecoveryOutcome, onCommitted: () => Promise<unknown>): void {
    this.recovered = { frames, outcome, onCommitted };
  }
  setFrameResultCallback(callback: Parameters<RunPipeline["setFrameResultCallback"]>[0]): void {
    this.onFrame = callback;
  }
  setCallbacks(onProgress: (percent: number, stage: string) => void, onLog: (lines: string[]) => void, onPreview?: (url: string) => void): void {
    this.onProgress = onProgress;
    this.onLog = onLog;
    this.onPreview = onPreview ?? null;
  }

  run(): Promise<RunResult> {
    this.started = true;
    const running = new Promise<RunResult>((resolve, reject) => {
      this.resolveRun = resolve;
      this.rejectRun = reject;
    });
    if (this.recovered) void this.takeRecovered(this.recovered);
    return running;
  }

  abort(): void {
    this.aborted = true;
    this.resolveRun?.({ intervals: [], detections: this.detections(), totalDetections: 0 });
  }

  // ---- driven by the test ----

  /** Reports a frame as the tracker answered it: with a ball at (idx, idx + 1), or without. */
  frame(frameIdx: number, ball: { conf: number; pos: Point } | null = { conf: 0.9, pos: { x: frameIdx, y: frameIdx + 1 } }): void {
    const timestamp = frameIdx / 15;
    this.track.push(ball ? { timestamp, hasBall: true, conf: ball.conf, pos: ball.pos } : { timestamp, hasBall: false });
    this.onFrame?.(frameIdx, timestamp, ball !== null, ball?.conf, ball?.pos);
  }

  frames(first: number, last: number): void {
    for (let i = first; i <= last; i++) this.frame(i);
  }

  progress(percent: number, stage = "inference"): void {
    this.onProgress?.(percent, stage);
  }

  log(...lines: string[]): void {
    this.onLog?.(lines);
  }

  preview(url: string): void {
    this.onPreview?.(url);
  }

  finish(intervals: VideoInterval[] = [{ start: 1, end: 2.5 }], shortEnd?: RunResult["shortEnd"]): void {
    const detections = this.detections();
    this.resolveRun?.({ intervals, detections, totalDetections: detections.filter((p) => p.hasBall).length, ...(shortEnd ? { shortEnd } : {}) });
  }

  fail(error: unknown): void {
    this.rejectRun?.(error);
  }

  interrupt(reason: string): void {
    this.rejectRun?.(new AnalysisInterruptedError(reason));
  }

  private detections(): TrackPoint[] {
    return [...(this.existing ?? []), ...this.track];
  }

  private async takeRecovered(recovered: NonNullable<FakePipeline["recovered"]>): Promise<void> {
    for (const f of recovered.frames) {
      const best = f.detections[0];
      this.frame(f.frameIdx, best ? { conf: best.conf, pos: { x: best.cx, y: best.cy } } : null);
    }
    await recovered.onCommitted();
    if (recovered.outcome === "complete") this.finish();
    else if (recovered.outcome === "pause") this.interrupt("recovered");
  }
}
