// One analysis of one video, from a given frame to its end: the engine and the frame sources,
// the play-area filter, the tracker, and at the end the rally intervals over the whole track.
import type { NativeFrameOutput, Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { ANALYSIS_MODES, analysisModeLine, readAnalysisMode, type AnalysisModeConfig, type AnalysisModeName } from "./analysis-modes";
import { getAreaBbox, PlayArea } from "./area-geometry";
import { mapAreaToModel } from "./area-mapping";
import { FrameHandler, type FrameResultCallback, type HandledFrame } from "./frame-handler";
import { nativeVideoPath, type NativeEngineDescription } from "./native-run";
import { buildRunOptions, DEFAULT_PIPELINE_CONFIG, effectiveFps, planStretches, trackerConfig, type FrameSpan, type PipelineConfig } from "./pipeline-config";
import {
  pageDeps,
  type AnalysisRunner,
  type GivenPipelineDeps,
  type EngineChoice,
  type NativeRunner,
  type PipelineDeps,
  type VideoExtractor,
} from "./pipeline-deps";
import { PipelineLog, ProgressReporter, type ProgressStage } from "./pipeline-reports";
import { computeRallyIntervals, rallyIntervalParams } from "./rally-intervals";
import { StageTimingAggregator } from "./stage-timings";
import { BallTracker } from "./tracker";
import type { Box, TrackPoint, VideoByteSource } from "./types";
import type { VideoInfo } from "./frame-extractor";
import { runWorkerStretches, type WorkerFramesContext } from "./worker-frames";

export type { PipelineConfig } from "./pipeline-config";
export type { ProgressStage } from "./pipeline-reports";
export { ANALYSIS_MODES, ANALYSIS_MODE_KEY } from "./analysis-modes";

/** The run is to be paused rather than failed: "recovered", or the native side's reason. */
export class AnalysisInterruptedError extends Error {
  override name = "AnalysisInterruptedError";
  constructor(readonly reason: string) {
    super(`analysis interrupted: ${reason}`);
  }
}

export interface PipelineResult {
  intervals: VideoInterval[];
  /** The whole track, earlier runs first. */
  detections: TrackPoint[];
  /** Points with a ball, predicted ones included. */
  totalDetections: number;
  /** Frames handled by this run, journal frames included. */
  frameCount: number;
  /** Set when the video's data ended before its declared length: the last frame analysed and the progress reached. */
  shortEnd?: { frameIdx: number; timestamp: number; durationSec: number; percent: number };
}

/** Frames missing for longer than this at the end of the video mean the video ended early. */
const SHORT_END_SLACK_SEC = 1;

export type RecoveredOutcome = "complete" | "continue" | "pause";

/** Frames taken over from a native run journal. */
export interface RecoveredFrames {
  frames: Pick<NativeFrameOutput, "frameIdx" | "timestamp" | "detections">[];
  outcome: RecoveredOutcome;
  onCommitted: () => Promise<unknown>;
}

export type ProgressCallback = (percent: number, stage: ProgressStage) => void;
export type LogCallback = (lines: string[]) => void;
export type PreviewCallback = (url: string) => void;

export class VideoAnalysisPipeline {
  readonly config: PipelineConfig;
  onProgress: ProgressCallback | null = null;
  onLog: LogCallback | null = null;
  onPreview: PreviewCallback | null = null;
  onFrameResult: FrameResultCallback | null = null;
  areaPolygon: Point[] | null = null;
  areaPolygonScaled: Point[] | null = null;
  areaPolygonScaledInflated: Point[] | null = null;
  areaBboxScaled: Box | null = null;
  playArea: PlayArea | null = null;
  tracker: BallTracker | null = null;
  videoWidth = 640;
  videoHeight = 640;
  aborted = false;
  startFrame = 0;
  startTime = 0;
  existingDetections: TrackPoint[] = [];
  showPreview = true;
  runner: AnalysisRunner | null = null;
  extraRunners: AnalysisRunner[] = [];
  nativeVideo: string | null = null;
  nativeRun: NativeRunner | null = null;
  title: string | null = null;
  projectId: string | null = null;
  mode: AnalysisModeName = "optimized";
  recovered: RecoveredFrames | null = null;

  private readonly deps: PipelineDeps;
  private readonly logBuffer: PipelineLog;
  private readonly progress: ProgressReporter;
  private extractor: VideoExtractor | null = null;
  private ran = false;

  constructor(
    readonly videoFile: string | Blob,
    readonly modelPath: string,
    config: Partial<PipelineConfig> = {},
    deps: GivenPipelineDeps,
  ) {
    this.config = { ...DEFAULT_PIPELINE_CONFIG, ...config };
    this.deps = { ...pageDeps, ...deps };
    this.logBuffer = new PipelineLog(this.deps.now, () => this.onLog);
    this.progress = new ProgressReporter(() => this.onProgress);
  }

  setShowPreview(flag: boolean): void {
    this.showPreview = flag;
  }

  setTitle(title: string | null): void {
    this.title = title;
  }

  setProjectId(id: string | null): void {
    this.projectId = id;
  }

  /** Where a resumed run starts. */
  setStartOffset(frame: number, time: number): void {
    this.startFrame = frame;
    this.startTime = time;
  }

  /** The play area in source-video pixels. */
  setAreaPolygon(points: Point[] | null): void {
    this.areaPolygon = points && points.length > 0 ? points.map((p) => ({ x: p.x, y: p.y })) : null;
  }

  /** The track of earlier runs of the project. */
  setExistingDetections(list: TrackPoint[]): void {
    this.existingDetections = [...list];
  }

  setRecovered(frames: RecoveredFrames["frames"], outcome: RecoveredOutcome, onCommitted: () => Promise<unknown>): void {
    this.recovered = { frames, outcome, onCommitted };
  }

  setCallbacks(onProgress: ProgressCallback | null, onLog: LogCallback | null, onPreview?: PreviewCallback | null): void {
    this.onProgress = onProgress;
    this.onLog = onLog;
    this.onPreview = onPreview ?? null;
  }

  setFrameResultCallback(callback: FrameResultCallback | null): void {
    this.onFrameResult = callback;
  }

  /** The source size; maps the play area into letterbox space. */
  setVideoDimensions(width: number, height: number): void {
    this.videoWidth = width;
    this.videoHeight = height;
    if (!this.areaPolygon || width === 0 || height === 0) return;
    const area = mapAreaToModel(this.areaPolygon, width, height, this.config.roiMarginPx);
    this.areaPolygonScaled = area.polygon;
    this.areaBboxScaled = area.bbox;
    this.areaPolygonScaledInflated = area.inflated;
    this.log(`[DEBUG] Original video: ${width}x${height}, scale: ${area.scale.toFixed(3)}, ` + `offset: ${area.offsetX.toFixed(1)},${area.offsetY.toFixed(1)}`);
    this.log(`[DEBUG] Area polygon original: ${JSON.stringify(this.areaPolygon)}`);
    this.log(`[DEBUG] Area polygon scaled: ${JSON.stringify(area.polygon)}`);
    this.log(`[DEBUG] ROI inflation margin: ${area.marginPx}px (roiMarginPx=${this.config.roiMarginPx})`);
  }

  /** Stops every engine; `run` then winds down and answers no intervals. */
  abort(): void {
    this.aborted = true;
    this.nativeRun?.stop();
    this.runner?.stop();
    for (const r of this.extraRunners) r.stop();
  }

  async run(): Promise<PipelineResult> {
    if (this.ran) throw new Error("a pipeline serves one run");
    this.ran = true;
    this.aborted = false;
    const started = this.deps.wallClock();
    try {
      return await this.analyse(started);
    } finally {
      this.runner?.terminate();
      this.runner = null;
      this.extractor?.dispose();
      this.extractor = null;
      this.flush(true);
    }
  }

  private log(line: string): void {
    this.logBuffer.add(line);
  }

  private flush(force = false): void {
    this.logBuffer.flush(force);
  }

  private get modeConfig(): AnalysisModeConfig {
    return ANALYSIS_MODES[this.mode];
  }

  private async analyse(started: Date): Promise<PipelineResult> {
    const { config, deps } = this;
    this.mode = readAnalysisMode(deps.storage);
    await deps.engine.stopTestForAnalysis();
    const choice = deps.engine.engineFor();
    const engine = await this.describeNativeEngine(choice);
    this.nativeVideo = engine.available ? nativeVideoPath(this.videoFile) : null;

    this.log(`=== Ball Tracking Analysis (${this.nativeVideo ? "Native" : "Browser"}) ===`);
    this.log(`Started: ${started.toISOString()}`);
    this.log(`Video: ${typeof this.videoFile === "string" ? this.videoFile : ((this.videoFile as File).name ?? "")}`);
    this.log(`Model: ${this.modelPath}`);
    if (this.startFrame > 0) this.log(`Resuming from frame ${this.startFrame} (time: ${this.startTime.toFixed(2)}s)`);
    if (this.areaPolygon) this.log(`Loaded play area: ${this.areaPolygon.length} points`);

    this.playArea = new PlayArea(config.minDets);
    this.tracker = new BallTracker(trackerConfig(config));
    this.log(
      `Tracker: bridge=${config.bridgeWindowSec}s stop=${config.stopWindowSec}s staticMax=${config.staticMaxSec}s ` +
        `moveThr=${config.moveThresholdPxPerFrame}px/f gate=${config.maxBallSpeed}px`,
    );
    this.log(analysisModeLine(this.mode));

    this.runner = this.newRunner();
    this.extractor = deps.createExtractor(this.videoFile, config.targetFps);
    if (this.mode === "optimized") this.log(`[ENGINE] selected: ${choice.engine} (${choice.reason})`);
    if (this.nativeVideo) {
      const cached = "cachedProvider" in engine && engine.cachedProvider ? `, cached provider ${engine.cachedProvider}` : "";
      this.log(`[ENGINE] native engine (${"platform" in engine ? engine.platform : ""}${cached})`);
    } else {
      const reason = engine.available ? "video is not a local file" : (engine.reason ?? "native engine unavailable");
      this.log(`[ENGINE] WebView pipeline: ${reason}`);
      await this.loadMainRunner();
    }

    this.flush(true);
    if (this.startFrame > 0) this.extractor.setStartOffset(this.startTime, this.startFrame);
    const info = await this.extractor.getVideoInfo();
    this.setVideoDimensions(info.width, info.height);
    this.tracker.areaBounds = this.areaBboxScaled;
    this.tracker.predictionBounds = getAreaBbox(this.areaPolygonScaledInflated);
    this.log(`Video: ${info.fps.toFixed(2)} fps, ${info.totalFrames} frames (${info.width}x${info.height})`);
    this.log(`Target: ${effectiveFps(config, info.fps)} fps`);
    this.log("");

    const handler = await this.inference(info);
    if (this.aborted) {
      this.log("Analysis aborted by user");
      return { intervals: [], detections: handler.track, totalDetections: 0, frameCount: handler.handled };
    }

    this.progress.report(Math.max(this.progress.last, 0), "intervals");
    this.log("");
    this.log("Computing intervals...");
    const box = this.areaBboxScaled;
    const intervals = computeRallyIntervals(handler.track, rallyIntervalParams(box ? box.x2 - box.x1 : 640, box ? box.y2 - box.y1 : 640));
    // A video whose data ends early is done where it ends; the progress stays at what was analysed.
    const last = handler.latest;
    const short =
      last !== null && Number.isFinite(info.duration) && info.duration - (last.timestamp + 1 / effectiveFps(config, info.fps)) > SHORT_END_SLACK_SEC;
    const shortEnd = short ? { ...last, durationSec: info.duration, percent: this.progress.last } : undefined;
    this.progress.report(shortEnd ? shortEnd.percent : 100, "done");
    if (shortEnd)
      this.log(
        `Video data ends early: analysed up to frame ${shortEnd.frameIdx} (${shortEnd.timestamp.toFixed(2)}s) of ${info.duration.toFixed(2)}s, ` +
          `${shortEnd.percent}%`,
      );
    this.log(`Analysis complete in ${((deps.wallClock().getTime() - started.getTime()) / 1000).toFixed(1)}s`);
    this.log(`Found ${intervals.length} intervals`);
    return {
      intervals,
      detections: handler.track,
      totalDetections: handler.track.filter((p) => p.hasBall).length,
      frameCount: handler.handled,
      ...(shortEnd ? { shortEnd } : {}),
    };
  }

  private async describeNativeEngine(choice: EngineChoice): Promise<NativeEngineDescription> {
    if (this.mode !== "optimized") return { available: false, reason: `analysis mode ${this.mode}` };
    if (choice.engine === "webview") return { available: false, reason: "WebView pipeline selected" };
    return this.deps.nativeEngineInfo();
  }

  private newRunner(): AnalysisRunner {
    const runner = this.deps.createRunner();
    runner.setLogCallback((lines) => {
      for (const line of lines) this.log(line);
    });
    return runner;
  }

  private async loadMainRunner(): Promise<void> {
    await this.runner!.load(this.modelPath, this.modeConfig.preprocess);
    this.log("ONNX model loaded");
  }

  /** The inference phase: every frame source in turn, then the phase's summary lines. */
  private async inference(info: VideoInfo): Promise<FrameHandler> {
    const fps = effectiveFps(this.config, info.fps);
    this.log(`Loaded ${this.existingDetections.length} existing detections from previous runs`);
    const aggregator = new StageTimingAggregator(this.config.targetFps, 1000);
    const handler = new FrameHandler({
      tracker: this.tracker!,
      playArea: this.playArea!,
      area: this.areaPolygonScaledInflated,
      fps,
      startFrame: this.startFrame,
      startTime: this.startTime,
      totalFrames: info.totalFrames || 1,
      existing: this.existingDetections,
      aggregator,
      progress: this.progress,
      log: (line) => this.log(line),
      flush: () => this.flush(),
      now: this.deps.now,
      preview: (blob) => this.onPreview?.(this.deps.createObjectURL(blob)),
      frameResult: () => this.onFrameResult,
    });
    try {
      await this.takeFrames(handler, info, fps);
    } finally {
      if (this.aborted) this.runner?.stop();
      for (const r of this.extraRunners) {
        r.stop();
        r.terminate();
      }
      this.extraRunners = [];
    }
    for (const line of aggregator.summary()) this.log(line);
    for (const line of handler.summaryLines(!this.modeConfig.cropOnlyWithRoi && this.areaPolygonScaled !== null)) this.log(line);
    return handler;
  }

  /** The frame sources in order, until the video is done or the run aborted. */
  private async takeFrames(handler: FrameHandler, info: VideoInfo, fps: number): Promise<void> {
    const recovered = this.recovered;
    this.recovered = null;
    const journalFrames = recovered !== null && recovered.frames.length > 0;
    if (recovered && journalFrames) {
      handler.openCoverage("recovered from the native journal");
      for (const f of recovered.frames) {
        handler.handle({ frameIdx: f.frameIdx, timestamp: f.timestamp, detections: f.detections ?? [], timings: {}, log: `frame ${f.frameIdx}: recovered` });
      }
      this.log(`Recuperati ${recovered.frames.length} frame analizzati fuori dall'app`);
      this.flush(true);
      await recovered.onCommitted();
      if (recovered.outcome === "complete") return;
      if (recovered.outcome === "pause" || !this.nativeVideo) throw new AnalysisInterruptedError("recovered");
    }

    const options = (span: FrameSpan, preview: boolean, frameSource?: "auto" | "seek", fromFileStart?: boolean) =>
      buildRunOptions(this.config, this.modeConfig, fps, this.areaPolygonScaledInflated ?? this.areaPolygonScaled, span, preview, frameSource, fromFileStart);

    if (this.nativeVideo && !this.aborted) {
      handler.openCoverage("native engine");
      this.nativeRun = this.deps.createNativeRun();
      const outcome = await this.nativeRun.run(
        this.nativeVideo,
        options({ startTime: handler.nextTime, startFrame: handler.nextFrame, end: info.duration }, this.showPreview),
        (frame) => handler.handle(frame as HandledFrame),
        (line) => {
          this.log(line);
          this.flush();
        },
        this.title,
        info.totalFrames,
        this.projectId,
      );
      if (outcome.kind === "done") return;
      if (outcome.kind === "interrupted") {
        this.flush(true);
        throw new AnalysisInterruptedError(outcome.reason);
      }
      if (journalFrames) {
        this.log(`[ENGINE] native engine could not start (${outcome.reason}) after the recovery`);
        this.flush(true);
        throw new AnalysisInterruptedError("recovered");
      }
      handler.removeCoverage("native engine");
      this.log(`[ENGINE] native engine could not start (${outcome.reason}); using the WebView pipeline`);
      await this.loadMainRunner();
    }
    if (this.aborted) return;

    const context: WorkerFramesContext = {
      handler,
      main: this.runner!,
      source: this.byteSource(),
      totalFrames: info.totalFrames,
      log: (line) => this.log(line),
      flush: () => this.flush(true),
      aborted: () => this.aborted,
      options,
      showPreview: this.showPreview,
      loadExtraRunner: async () => {
        const runner = this.newRunner();
        this.extraRunners.push(runner);
        await runner.load(this.modelPath, this.modeConfig.preprocess);
        return runner;
      },
      dropExtraRunner: (runner) => {
        runner.terminate();
        this.extraRunners = this.extraRunners.filter((r) => r !== runner);
      },
      createExtractor: (span) => {
        const extractor = this.deps.createExtractor(this.videoFile, this.config.targetFps);
        extractor.setStartOffset(span.startTime, span.startFrame);
        extractor.setEndTime(span.end);
        return extractor;
      },
      now: this.deps.now,
    };
    const stretches = planStretches(
      { frame: handler.nextFrame, time: handler.nextTime },
      info.totalFrames,
      info.duration,
      fps,
      this.modeConfig.inferenceWorkers,
    );
    await runWorkerStretches(context, stretches, this.extractor!, info.duration);
  }

  /** The worker reads a URL made absolute against the page's address, or the picked file. */
  private byteSource(): VideoByteSource {
    if (typeof this.videoFile === "string") return { kind: "url", url: new URL(this.videoFile, this.deps.pageUrl()).href };
    return { kind: "file", file: this.videoFile };
  }
}
