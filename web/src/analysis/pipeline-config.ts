// The pipeline's tunables and the run options that every engine run is given.
import type { Point } from "@/bridge/types/analysis";
import type { AnalysisModeConfig } from "./analysis-modes";
import type { BallTrackerConfig } from "./tracker";
import type { RunOptions } from "./types";

export interface PipelineConfig {
  /** Sampling rate asked of the engines (capped by the video's), tracker and timing rate. */
  targetFps: number;
  /** Tracker gate, pixels per second. */
  maxBallSpeed: number;
  /** Accepted positions after which the learned play area starts bounding. */
  minDets: number;
  bridgeWindowSec: number;
  stopWindowSec: number;
  staticMaxSec: number;
  /** Lower bound of the play-area widening, pixels. */
  roiMarginPx: number;
  moveThresholdPxPerFrame: number;
}

export const DEFAULT_PIPELINE_CONFIG: Readonly<PipelineConfig> = {
  targetFps: 15,
  maxBallSpeed: 600,
  minDets: 30,
  bridgeWindowSec: 1.5,
  stopWindowSec: 0.5,
  staticMaxSec: 1.5,
  roiMarginPx: 10,
  moveThresholdPxPerFrame: 3,
};

/** The tracker's configuration from the pipeline's tunables. */
export function trackerConfig(config: PipelineConfig): BallTrackerConfig {
  return {
    targetFps: config.targetFps,
    moveThreshold: config.moveThresholdPxPerFrame,
    bridgeWindowSec: config.bridgeWindowSec,
    stopWindowSec: config.stopWindowSec,
    staticMaxSec: config.staticMaxSec,
    maxBallSpeed: config.maxBallSpeed,
  };
}

/** A stretch of frames for one engine run; `end` is a time in seconds of video. */
export interface FrameSpan {
  startTime: number;
  startFrame: number;
  end: number;
}

/** The sampling rate of the engines: the configured one, capped by the video's (30 when unknown). */
export function effectiveFps(config: PipelineConfig, videoFps: number): number {
  return Math.min(config.targetFps, videoFps > 0 ? videoFps : 30);
}

export function buildRunOptions(
  config: PipelineConfig,
  mode: AnalysisModeConfig,
  fps: number,
  areaPolygon: Point[] | null,
  span: FrameSpan,
  drawPreview: boolean,
  frameSource: "auto" | "seek" = mode.frameSource,
  decodeFromFileStart = false,
): RunOptions {
  return {
    startTime: span.startTime,
    startFrame: span.startFrame,
    targetFps: fps,
    durationSec: span.end,
    areaPolygon,
    drawPreview,
    frameSource,
    decodeFromFileStart,
    cropOnlyWithRoi: mode.cropOnlyWithRoi,
    idleSampling: mode.idleSampling,
    idleIgnoreStatic: mode.idleIgnoreStatic,
    idleAudit: mode.idleAudit,
    idleWindowSec: Math.max(config.bridgeWindowSec, config.staticMaxSec),
    idleStride: 5,
    idleKeepAliveSec: config.staticMaxSec,
    idleHitMinConf: 0,
  };
}

/** A stretch ahead splits in two halves when two workers are allowed and 900 or more frames remain. */
export const SPLIT_MIN_FRAMES = 900;

/**
 * One stretch to the video's end, or two halves: the split time steps by 1 / fps once per frame
 * from the start frame, as the engines' own time grid does.
 */
export function planStretches(start: { frame: number; time: number }, totalFrames: number, duration: number, fps: number, workers: number): FrameSpan[] {
  const remaining = Math.max(0, totalFrames - start.frame);
  if (workers < 2 || remaining < SPLIT_MIN_FRAMES) return [{ startTime: start.time, startFrame: start.frame, end: duration }];
  const splitFrame = start.frame + Math.ceil(remaining / 2);
  let splitTime = start.time;
  for (let f = start.frame; f < splitFrame; f++) splitTime += 1 / fps;
  return [
    { startTime: start.time, startFrame: start.frame, end: splitTime },
    { startTime: splitTime, startFrame: splitFrame, end: duration },
  ];
}
