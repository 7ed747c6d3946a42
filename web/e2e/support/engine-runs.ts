// The source of page functions shared by the browser and the window tiers: they drive the page's
// own ONNXRunner (lent to automation) and answer plain summaries of what came back.
import type { RunOptions } from "../../src/analysis/types";

export interface FrameSummary {
  frameIdx: number;
  timestamp: number;
  detections: { cx: number; cy: number; conf: number; pass: string }[];
  timings: Record<string, number>;
  log: string;
  /** The preview's type and whether it starts like a JPEG. */
  preview: { type: string; jpeg: boolean; size: number } | null;
}

export interface RunSummary {
  start: { mode: string; info?: Record<string, unknown>; reason?: string };
  frames: FrameSummary[];
  logs: string[];
  error: string | null;
  /** Frames received after the run was stopped and the worker had time to send more. */
  receivedAfterStop: number | null;
}

export interface RunRequest {
  model: string;
  /** "canvas" unless given. */
  preprocess?: string;
  /** A file path (made a video URL by the client) for the worker to decode. */
  path: string;
  options: RunOptions;
  /** Stop the run once this many results came out. */
  stopAfter?: number;
}

/** Loads a runner (canvas mode unless asked otherwise), runs it over a video and collects every result to the end or the error. */
export const RUN_VIDEO = `async (req) => {
  const client = window.__velmoraClient;
  const runner = new client.ONNXRunner();
  const logs = [];
  runner.setLogCallback((lines) => logs.push(...lines));
  const summary = async (f) => {
    let preview = null;
    if (f.previewBlob) {
      const head = new Uint8Array(await f.previewBlob.slice(0, 2).arrayBuffer());
      preview = { type: f.previewBlob.type, jpeg: head[0] === 0xff && head[1] === 0xd8, size: f.previewBlob.size };
    }
    return {
      frameIdx: f.frameIdx, timestamp: f.timestamp, log: f.log, timings: f.timings, preview,
      detections: f.detections.map((d) => ({ cx: d.cx, cy: d.cy, conf: d.conf, pass: d.pass })),
    };
  };
  try {
    await runner.load(req.model, req.preprocess || "canvas");
    const start = await runner.startRun(req.options, { kind: "url", url: client.videoUrl(req.path) });
    if (start.mode === "seek") return { start, frames: [], logs, error: null, receivedAfterStop: null };
    const frames = [];
    let error = null;
    let receivedAfterStop = null;
    try {
      for (;;) {
        const f = await runner.nextResult();
        if (!f) break;
        frames.push(await summary(f));
        if (frames.length === req.stopAfter) {
          runner.stop();
          const at = runner.received();
          await new Promise((r) => setTimeout(r, 1500));
          receivedAfterStop = runner.received() - at;
        }
      }
    } catch (e) {
      error = e.message;
    }
    return { start, frames, logs, error, receivedAfterStop };
  } finally {
    runner.terminate();
  }
}`;

/** "{frameIdx} {skip|bf|hit|miss}" of each frame, from its log line and detections. */
export function frameKinds(frames: FrameSummary[]): string[] {
  return frames.map((f) => {
    const kind = f.log.endsWith(": skip") ? "skip" : f.log.includes(" (bf):") ? "bf" : f.detections.length ? "hit" : "miss";
    return `${f.frameIdx} ${kind}`;
  });
}

/** Idle sampling over the ball-away video: a 0.5 s window (8 frames), stride 4, to 3.95 s. */
export const BALL_AWAY_IDLE = { durationSec: 3.95, drawPreview: false, idleSampling: true, idleWindowSec: 0.5, idleStride: 4 };

/** The ball-away video's expected frames (hidden from 1.09 s to 2.88 s), idle window 0.5 s, stride 4. */
export function ballAwayKinds(): string[] {
  const k = (from: number, to: number, kind: string) => Array.from({ length: to - from + 1 }, (_, i) => `${from + i} ${kind}`);
  // The window is 8 frames after the last hit (16): idle at 24; stride 4 analyses 28, 32, ...;
  // 44 finds the ball again, so 41..43 are backfilled and the frames held before each miss skipped.
  return [
    ...k(0, 16, "hit"),
    ...k(17, 24, "miss"),
    ...k(25, 27, "skip"),
    "28 miss",
    ...k(29, 31, "skip"),
    "32 miss",
    ...k(33, 35, "skip"),
    "36 miss",
    ...k(37, 39, "skip"),
    "40 miss",
    ...k(41, 43, "bf"),
    ...k(44, 59, "hit"),
  ];
}
