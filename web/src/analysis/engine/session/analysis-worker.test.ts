import { describe, expect, it } from "vitest";
import type { RunOptions } from "@/analysis/types";
import { runOptions } from "@test-support/analysis/run-options";
import type { AnalysisWorkerRequest, AnalysisWorkerResponse, SourceInfo } from "../protocol/worker-messages";
import { AnalysisWorker, type LoadAnswer, type WorkerHost } from "./analysis-worker";
import type { BenchmarkSession } from "./measure";
import { UnsupportedSourceError } from "../decode/decode-source";
import { FrameAnalyser, type PassOps } from "../infer/frame-analysis";
import type { GridFrame } from "../decode/sampling-grid";
import { PreviewMaker } from "../infer/preview";
import type { FrameSource } from "../infer/run-state";

const OPTS = runOptions({ drawPreview: false });

const INFO: SourceInfo = {
  codec: "avc1.64001f",
  width: 640,
  height: 360,
  durationSec: 1,
  sampleCount: 15,
  timescale: 15360,
  editOffsetSec: 0,
  hardwareAcceleration: "prefer-hardware",
};

class Frame {
  closed = 0;
  width = 640;
  height = 360;
  constructor(readonly idx: number) {}
  close() {
    this.closed += 1;
  }
}

const tick = () => new Promise((r) => setTimeout(r, 0));

interface Options {
  /** Frames the source yields (grid frames 0..n-1); the source waits on `gate` before frame `gateAt`. */
  frames?: number;
  openFails?: Error;
  failAt?: number;
  loadAnswer?: LoadAnswer;
}

/** A worker over fake session ops and a fake decode source; every session run takes a few ticks. */
function fakeWorker(o: Options = {}) {
  const posts: AnalysisWorkerResponse[] = [];
  const sourceFrames: Frame[] = [];
  const sources: { stopped: boolean }[] = [];
  let clock = 0;
  let inFlight = 0;
  let maxInFlight = 0;
  let gateOpen: (() => void) | null = null;
  let gateAt = -1;

  const resolvedLater = async <T>(value: T): Promise<T> => {
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    for (let i = 0; i < 3; i++) await tick();
    inFlight -= 1;
    return value;
  };

  const ops: PassOps<Frame, number> = {
    upload: () => {},
    preparePass: (frame) => frame,
    prepareHeld: () => {},
    loadPrepared: (held) => held,
    runPass: async (plan, _fg, input) => {
      const frame = input as Frame;
      if (frame.idx === o.failAt) throw new Error("session run failed");
      return resolvedLater({ detections: [], run: 1, dec: 0 });
    },
    acquirePrepared: () => 0,
    releasePrepared: () => {},
  };

  const benchmark: BenchmarkSession = {
    mode: "cpu",
    setInput: () => null,
    run: () => resolvedLater({ logits: { dims: [1, 2, 2], data: new Float32Array([0, 0, 0, 0]) } }),
  };
  let loaded = false;

  const host: WorkerHost<Frame, number> = {
    post: (m) => posts.push(m),
    now: () => clock,
    loadModel: async () => {
      const answer = o.loadAnswer ?? { ok: true, logs: ["Inference session: mode=cpu, preprocessing=canvas"] };
      loaded = answer.ok;
      return answer;
    },
    openSource: async () => {
      await tick();
      if (o.openFails) throw o.openFails;
      const state = { stopped: false };
      sources.push(state);
      const source: FrameSource<Frame> = {
        info: INFO,
        stop: () => {
          state.stopped = true;
        },
        async *frames(startTime, startFrame, fps, end): AsyncGenerator<GridFrame<Frame>> {
          const n = o.frames ?? Math.round((end - startTime) * fps);
          for (let k = 0; k < n && !state.stopped; k++) {
            if (k === gateAt) await new Promise<void>((r) => (gateOpen = r));
            await tick();
            const frame = new Frame(startFrame + k);
            sourceFrames.push(frame);
            yield { frame, frameIdx: startFrame + k, timestamp: startTime + k / fps };
          }
        },
      };
      return source;
    },
    analyser: new FrameAnalyser(ops, new PreviewMaker(() => null), () => clock),
    benchmarkSession: () => (loaded ? benchmark : null),
  };
  const worker = new AnalysisWorker(host);
  return {
    posts,
    sourceFrames,
    sources,
    send: (m: AnalysisWorkerRequest) => worker.handle(m),
    holdBefore: (k: number) => {
      gateAt = k;
    },
    release: () => {
      gateAt = -1;
      gateOpen?.();
    },
    advance: (ms: number) => {
      clock += ms;
    },
    maxInFlight: () => maxInFlight,
    async until(done: (posts: AnalysisWorkerResponse[]) => boolean) {
      for (let i = 0; i < 5000 && !done(posts); i++) await tick();
      if (!done(posts)) throw new Error(`never happened; posts: ${JSON.stringify(posts.map((p) => p.type))}`);
    },
  };
}

const types = (posts: AnalysisWorkerResponse[]) => posts.map((p) => p.type);
const resultFrames = (posts: AnalysisWorkerResponse[], runId?: number) =>
  posts.flatMap((p) => (p.type === "results" && (runId === undefined || p.runId === runId) ? p.frames.map((f) => f.frameIdx) : []));
const has = (type: AnalysisWorkerResponse["type"], runId?: number) => (posts: AnalysisWorkerResponse[]) =>
  posts.some((p) => p.type === type && (runId === undefined || ("runId" in p && p.runId === runId)));

const bitmap = (idx: number) => new Frame(idx) as unknown as ImageBitmap;
const start = (runId: number, options: Partial<RunOptions> = {}): AnalysisWorkerRequest => ({
  type: "start",
  runId,
  options: { ...OPTS, ...options },
  source: { kind: "url", url: "http://velvideo.localhost/v.mp4" },
});

describe("AnalysisWorker: load and benchmark", () => {
  it("answers loaded with the session's lines, or the load error with them", async () => {
    const w = fakeWorker();
    w.send({ type: "load", modelPath: "/model/velmora-rally.onnx", preprocess: "canvas" });
    await w.until(has("loaded"));
    expect(w.posts).toEqual([{ type: "loaded", logs: ["Inference session: mode=cpu, preprocessing=canvas"] }]);

    const f = fakeWorker({ loadAnswer: { ok: false, logs: ["[ORT] no"], error: "Failed to create the inference session" } });
    f.send({ type: "load", modelPath: "/m.onnx", preprocess: "gpu" });
    await f.until(has("error"));
    expect(f.posts).toEqual([{ type: "error", error: "Failed to create the inference session", logs: ["[ORT] no"] }]);
  });

  it("benchmarks only a loaded session", async () => {
    const w = fakeWorker();
    w.send({ type: "benchmark", runs: 2 });
    w.send({ type: "load", modelPath: "/m.onnx", preprocess: "canvas" });
    w.send({ type: "benchmark", runs: 2 });
    await w.until(has("benchmarkResult"));
    expect(w.posts[0]).toEqual({ type: "error", error: "benchmark: Model not loaded" });
    expect(w.posts[2]).toMatchObject({ type: "benchmarkResult", result: { ms: [0, 0], scores: [0.5, 0.5], sessionMode: "cpu" } });
  });

  it("ignores unknown requests", async () => {
    const w = fakeWorker();
    w.send({ type: "nonsense" } as never);
    await tick();
    expect(w.posts).toEqual([]);
  });
});

describe("AnalysisWorker: runs over its own decoded frames", () => {
  it("answers sourceInfo, the passes line, results in frame order, the summary and ended", async () => {
    const w = fakeWorker();
    w.send(start(1));
    await w.until(has("ended"));
    expect(types(w.posts)).toEqual(["sourceInfo", "log", "results", "results", "log", "ended"]);
    expect(w.posts[0]).toEqual({ type: "sourceInfo", runId: 1, info: INFO });
    expect(w.posts[1]).toEqual({ type: "log", lines: ["[PASSES] full (no ROI crop)"] });
    expect(resultFrames(w.posts)).toEqual([...Array(15).keys()]);
    expect(w.posts[4]).toEqual({
      type: "log",
      lines: ["[INFERENCE] 15 inferences for 15 sampled frames (1.00 per frame), skipped 0, backfilled 0"],
    });
    expect(w.sourceFrames.every((f) => f.closed === 1)).toBe(true);
    expect(w.sources[0].stopped).toBe(true);
  });

  it("announces idle sampling after sourceInfo and counts stationary detections at the end", async () => {
    const w = fakeWorker({ frames: 3 });
    w.send(start(1, { idleSampling: true, idleIgnoreStatic: true, idleWindowSec: 1.5, idleStride: 4 }));
    await w.until(has("ended"));
    expect(w.posts[1]).toEqual({ type: "log", lines: ["[IDLE] sampling on: window 1.50s, stride 4, stationary detections ignored"] });
    expect((w.posts.at(-2) as { lines: string[] }).lines.at(-1)).toBe("[IDLE] stationary detections ignored for idle decisions: 0");
  });

  it("posts nothing more once stopped: no flush, no summary, no ended", async () => {
    const w = fakeWorker();
    w.holdBefore(5);
    w.send(start(1));
    await w.until(() => w.sourceFrames.length === 5);
    w.send({ type: "stop", runId: 2 });
    w.send({ type: "stop", runId: 1 });
    w.release();
    await w.until(() => w.sources[0].stopped);
    for (let i = 0; i < 50; i++) await tick();
    expect(types(w.posts)).toEqual(["sourceInfo", "log"]);
    expect(w.sourceFrames.every((f) => f.closed === 1)).toBe(true);
  });

  it("a second start stops the first: only the second posts from then on", async () => {
    const w = fakeWorker();
    w.holdBefore(9);
    w.send(start(1));
    await w.until(() => w.sourceFrames.length === 9);
    w.send(start(2, { startFrame: 100 }));
    w.release();
    await w.until(has("ended", 2));
    expect(w.sources[0].stopped).toBe(true);
    expect(has("ended", 1)(w.posts)).toBe(false);
    // Run 1 posted its first batch of 8 before the second start, nothing after.
    expect(resultFrames(w.posts, 1)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(resultFrames(w.posts, 2)).toEqual(Array.from({ length: 15 }, (_, k) => 100 + k));
  });

  it("flushes what waits before the run's error, which carries the run id and the stack", async () => {
    const w = fakeWorker({ failAt: 10 });
    w.send(start(3));
    await w.until(has("error"));
    expect(resultFrames(w.posts)).toEqual([...Array(10).keys()]);
    const error = w.posts.at(-1) as { runId: number; error: string };
    expect(error.runId).toBe(3);
    expect(error.error).toMatch(/^session run failed @ /);
    expect(has("ended")(w.posts)).toBe(false);
    expect(w.sourceFrames.every((f) => f.closed === 1)).toBe(true);
  });

  it.each([
    [new UnsupportedSourceError("No video track"), "No video track"],
    [new Error("Range request failed (404) for bytes 0-15"), "source error: Range request failed (404) for bytes 0-15"],
  ])("falls back to pushed frames when the source cannot be opened: %s", async (error, reason) => {
    const w = fakeWorker({ openFails: error });
    w.send(start(4));
    await w.until(has("sourceUnsupported"));
    expect(w.posts).toEqual([{ type: "sourceUnsupported", runId: 4, reason }]);
    w.send({ type: "pushFrame", runId: 4, frameBitmap: bitmap(0), frameIdx: 0, timestamp: 0, frameWait: 3 });
    await w.until(has("results"));
  });

  it("lets a benchmark sent during a run wait its turn: the session is never used twice at once", async () => {
    const w = fakeWorker();
    w.send({ type: "load", modelPath: "/m.onnx", preprocess: "canvas" });
    w.send(start(1));
    await w.until(() => w.sourceFrames.length === 3);
    w.send({ type: "benchmark", runs: 3 });
    await w.until((p) => has("ended")(p) && has("benchmarkResult")(p));
    expect(w.maxInFlight()).toBe(1);
    expect(resultFrames(w.posts)).toEqual([...Array(15).keys()]);
  });
});

describe("AnalysisWorker: push mode", () => {
  it("analyses pushed frames one by one after a forced seek source, then ends after pushEnd", async () => {
    const w = fakeWorker();
    w.send(start(5, { frameSource: "seek" }));
    expect(w.posts).toEqual([{ type: "sourceUnsupported", runId: 5, reason: "seek source forced by configuration" }]);
    const bitmaps = [0, 1, 2].map(bitmap);
    bitmaps.forEach((b, i) => w.send({ type: "pushFrame", runId: 5, frameBitmap: b, frameIdx: 30 + i, timestamp: 2 + i / 15, frameWait: 4 }));
    w.send({ type: "pushEnd", runId: 5 });
    await w.until(has("ended"));
    expect(types(w.posts)).toEqual(["sourceUnsupported", "log", "results", "results", "results", "log", "ended"]);
    expect(w.posts.filter((p) => p.type === "results").map((p) => (p as { frames: unknown[] }).frames.length)).toEqual([1, 1, 1]);
    expect(resultFrames(w.posts)).toEqual([30, 31, 32]);
    expect((w.posts[2] as { frames: { timings: { frameWait: number } }[] }).frames[0].timings.frameWait).toBe(4);
    expect(w.posts[5]).toEqual({
      type: "log",
      lines: ["[INFERENCE] 3 inferences for 3 sampled frames (1.00 per frame), skipped 0, backfilled 0"],
    });
    expect(bitmaps.map((b) => (b as unknown as Frame).closed)).toEqual([1, 1, 1]);
    expect(w.sources).toEqual([]);
  });

  it("drops frames of a stale or stopped run, closing their bitmaps", async () => {
    const w = fakeWorker();
    w.send(start(6, { frameSource: "seek" }));
    const stale = bitmap(0);
    w.send({ type: "pushFrame", runId: 5, frameBitmap: stale, frameIdx: 0, timestamp: 0, frameWait: 0 });
    w.send({ type: "pushEnd", runId: 5 });
    w.send({ type: "stop", runId: 6 });
    const late = bitmap(1);
    w.send({ type: "pushFrame", runId: 6, frameBitmap: late, frameIdx: 1, timestamp: 0, frameWait: 0 });
    w.send({ type: "pushEnd", runId: 6 });
    await w.until(() => (late as unknown as Frame).closed === 1);
    for (let i = 0; i < 20; i++) await tick();
    expect(types(w.posts)).toEqual(["sourceUnsupported"]);
    expect((stale as unknown as Frame).closed).toBe(1);
  });

  it("posts the error of a failed frame for its run and goes on with the next", async () => {
    const w = fakeWorker({ failAt: 1 });
    w.send(start(7, { frameSource: "seek" }));
    [0, 1, 2].forEach((i) => w.send({ type: "pushFrame", runId: 7, frameBitmap: bitmap(i), frameIdx: i, timestamp: i, frameWait: 0 }));
    w.send({ type: "pushEnd", runId: 7 });
    await w.until(has("ended"));
    expect(types(w.posts)).toEqual(["sourceUnsupported", "log", "results", "error", "results", "log", "ended"]);
    expect(w.posts[3]).toMatchObject({ type: "error", runId: 7, error: expect.stringMatching(/^session run failed/) });
  });
});
