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
  /** A file path (made a video URL by the client) for the worker to decode. */
  path: string;
  options: RunOptions;
  /** Stop the run once this many results came out. */
  stopAfter?: number;
}

/** Loads a runner in canvas mode, runs it over a video and collects every result to the end or the error. */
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
    await runner.load(req.model, "canvas");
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
