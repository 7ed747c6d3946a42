import { describe, expect, it } from "vitest";
import type { FrameOutput, RunOptions } from "@/analysis/types";
import type { AnalysisWorkerRequest, AnalysisWorkerResponse, SourceInfo } from "../protocol/worker-messages";
import { NOT_LOADED, ONNXRunner, type WorkerLike } from "./onnx-runner";

class FakeWorker implements WorkerLike {
  sent: { message: AnalysisWorkerRequest; transfer?: Transferable[] }[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;

  postMessage(message: AnalysisWorkerRequest, transfer?: Transferable[]): void {
    this.sent.push({ message, transfer });
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(message: AnalysisWorkerResponse): void {
    this.onmessage?.({ data: message } as MessageEvent);
  }
  fail(message?: string): void {
    this.onerror?.(Object.assign(new Event("error"), { message }) as ErrorEvent);
  }
  last(): AnalysisWorkerRequest {
    return this.sent[this.sent.length - 1].message;
  }
}

const OPTS = { startTime: 0, startFrame: 0, targetFps: 15, durationSec: 5 } as RunOptions;
const SOURCE = { kind: "url", url: "http://velvideo.localhost/v.mp4" } as const;
const INFO = { codec: "avc1.64001f", width: 640, height: 360 } as SourceInfo;
const frame = (frameIdx: number): FrameOutput => ({ frameIdx, timestamp: frameIdx / 15, detections: [], timings: { frameWait: 0 }, log: "" });
const flush = () => new Promise((r) => setTimeout(r, 0));

/** Settles to "pending" unless the promise has settled by the next macrotask. */
async function state<T>(p: Promise<T>): Promise<{ value: T } | { error: string } | "pending"> {
  let out: { value: T } | { error: string } | "pending" = "pending";
  p.then(
    (value) => (out = { value }),
    (e: Error) => (out = { error: e.message }),
  );
  await flush();
  return out;
}

async function loaded() {
  const workers: FakeWorker[] = [];
  const runner = new ONNXRunner(() => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  });
  const logs: string[][] = [];
  runner.setLogCallback((lines) => logs.push(lines));
  const load = runner.load("/model/velmora-rally.onnx", "canvas");
  const worker = workers[0];
  worker.reply({ type: "loaded", logs: ["Inference session: mode=cpu, preprocessing=canvas"] });
  await load;
  return { runner, worker, workers, logs };
}

async function started(mode: "webcodecs" | "seek" = "webcodecs") {
  const s = await loaded();
  const start = s.runner.startRun(OPTS, SOURCE);
  const runId = (s.worker.last() as { runId: number }).runId;
  s.worker.reply(mode === "webcodecs" ? { type: "sourceInfo", runId, info: INFO } : { type: "sourceUnsupported", runId, reason: "seek" });
  await start;
  return { ...s, runId };
}

describe("ONNXRunner before load", () => {
  it("refuses runs and benchmarks with the exact text", async () => {
    const runner = new ONNXRunner(() => new FakeWorker());
    await expect(runner.startRun(OPTS, SOURCE)).rejects.toThrow(NOT_LOADED);
    await expect(runner.benchmark(5)).rejects.toThrow("ONNX model not loaded. Call load() first.");
  });
});

describe("ONNXRunner.load", () => {
  it("sends load and completes on loaded, logging the session lines", async () => {
    const { worker, logs } = await loaded();
    expect(worker.sent[0].message).toEqual({ type: "load", modelPath: "/model/velmora-rally.onnx", preprocess: "canvas" });
    expect(logs).toEqual([["Inference session: mode=cpu, preprocessing=canvas"]]);
  });

  it("fails with the worker's text, logging its lines first", async () => {
    const worker = new FakeWorker();
    const runner = new ONNXRunner(() => worker);
    const logs: string[][] = [];
    runner.setLogCallback((l) => logs.push(l));
    const load = runner.load("/m.onnx", "gpu");
    worker.reply({ type: "error", error: "Failed to create the inference session", logs: ["[ORT] nope"] });
    await expect(load).rejects.toThrow("Failed to create the inference session");
    expect(logs).toEqual([["[ORT] nope"]]);
  });

  it("fails on a worker error event and forgets the broken worker", async () => {
    const worker = new FakeWorker();
    const runner = new ONNXRunner(() => worker);
    const load = runner.load("/m.onnx", "canvas");
    worker.fail("Uncaught SyntaxError: bad token");
    await expect(load).rejects.toThrow("Worker error: Uncaught SyntaxError: bad token");
    expect(worker.terminated).toBe(true);
    await expect(runner.startRun(OPTS, SOURCE)).rejects.toThrow(NOT_LOADED);

    const silent = new FakeWorker();
    const other = new ONNXRunner(() => silent);
    const l2 = other.load("/m.onnx", "canvas");
    silent.fail();
    await expect(l2).rejects.toThrow("Worker error: the worker script could not be loaded");
  });
});

describe("ONNXRunner runs", () => {
  it("answers how the run gets its frames, counting run ids from 1", async () => {
    const { runner, worker } = await loaded();
    const first = runner.startRun(OPTS, SOURCE);
    expect(worker.last()).toEqual({ type: "start", runId: 1, options: OPTS, source: SOURCE });
    worker.reply({ type: "sourceInfo", runId: 1, info: INFO });
    expect(await first).toEqual({ mode: "webcodecs", info: INFO });

    const second = runner.startRun(OPTS, SOURCE);
    worker.reply({ type: "sourceInfo", runId: 1, info: INFO });
    expect(await state(second)).toBe("pending");
    worker.reply({ type: "sourceUnsupported", runId: 2, reason: "seek source forced by configuration" });
    expect(await second).toEqual({ mode: "seek", reason: "seek source forced by configuration" });
  });

  it("queues results in order and ends with none", async () => {
    const { runner, worker, runId } = await started();
    const waiting = runner.nextResult();
    worker.reply({ type: "results", runId, frames: [frame(0), frame(1)] });
    expect((await waiting)?.frameIdx).toBe(0);
    worker.reply({ type: "results", runId, frames: [frame(2)] });
    worker.reply({ type: "ended", runId });
    expect(runner.received()).toBe(3);
    expect((await runner.nextResult())?.frameIdx).toBe(1);
    expect((await runner.nextResult())?.frameIdx).toBe(2);
    expect(await runner.nextResult()).toBeNull();
    expect(await runner.nextResult()).toBeNull();
  });

  it("still hands out results of the stopped run that were on their way, then none", async () => {
    const { runner, worker, runId } = await started();
    const waiting = runner.nextResult();
    runner.stop();
    expect(worker.last()).toEqual({ type: "stop", runId });
    expect(await waiting).toBeNull();
    worker.reply({ type: "results", runId, frames: [frame(7)] });
    expect((await runner.nextResult())?.frameIdx).toBe(7);
    expect(await runner.nextResult()).toBeNull();
  });

  it("drops answers of an older run: a stale ended does not end the new run", async () => {
    const { runner, worker } = await started();
    const start2 = runner.startRun(OPTS, SOURCE);
    worker.reply({ type: "sourceInfo", runId: 2, info: INFO });
    await start2;
    worker.reply({ type: "ended", runId: 1 });
    worker.reply({ type: "results", runId: 1, frames: [frame(99)] });
    worker.reply({ type: "error", runId: 1, error: "old failure" });
    const next = runner.nextResult();
    expect(await state(next)).toBe("pending");
    worker.reply({ type: "results", runId: 2, frames: [frame(0)] });
    expect((await next)?.frameIdx).toBe(0);
    expect(runner.received()).toBe(1);
  });

  it("throws a run's error after the results that came before it", async () => {
    const { runner, worker, runId } = await started();
    worker.reply({ type: "results", runId, frames: [frame(0), frame(1), frame(2)] });
    worker.reply({ type: "error", runId, error: "video decoder stalled" });
    for (const i of [0, 1, 2]) expect((await runner.nextResult())?.frameIdx).toBe(i);
    await expect(runner.nextResult()).rejects.toThrow("video decoder stalled");
  });

  it("pushes frames of the current run, transferring the bitmap, and ends the push", async () => {
    const { runner, worker, runId } = await started("seek");
    const bitmap = { close() {} } as unknown as ImageBitmap;
    runner.pushFrame(bitmap, 30, 2, 12.5);
    expect(worker.sent.at(-1)).toEqual({
      message: { type: "pushFrame", runId, frameBitmap: bitmap, frameIdx: 30, timestamp: 2, frameWait: 12.5 },
      transfer: [bitmap],
    });
    runner.endPush();
    expect(worker.last()).toEqual({ type: "pushEnd", runId });
  });

  it("passes every log line on, whatever run it comes from", async () => {
    const { runner, worker, logs } = await started();
    // Log lines carry no run id: a newer run does not filter them.
    void runner.startRun(OPTS, SOURCE);
    worker.reply({ type: "log", lines: ["[PASSES] full (no ROI crop)"] });
    worker.reply({ type: "log", lines: ["[INFERENCE] ..."] });
    expect(logs.slice(1)).toEqual([["[PASSES] full (no ROI crop)"], ["[INFERENCE] ..."]]);
  });
});

describe("ONNXRunner error routing", () => {
  type Case = {
    name: string;
    pending: ("load" | "benchmark" | "start")[];
    error: AnalysisWorkerResponse;
    /** Which pending operation fails with the text ("run": the run's error). */
    takes: "load" | "benchmark" | "run" | "nothing";
  };
  const text = "boom";
  const cases: Case[] = [
    { name: "a pending load first", pending: ["load", "benchmark"], error: { type: "error", error: text }, takes: "load" },
    { name: "then a pending benchmark", pending: ["benchmark", "start"], error: { type: "error", error: text }, takes: "benchmark" },
    { name: "else the current run, its start as seek", pending: ["start"], error: { type: "error", error: text }, takes: "run" },
    { name: "a benchmark error with nothing pending: the run", pending: [], error: { type: "error", error: `benchmark: ${text}` }, takes: "run" },
    {
      name: "the current run's own error, even with a benchmark pending",
      pending: ["benchmark", "start"],
      error: { type: "error", runId: 1, error: text },
      takes: "run",
    },
    { name: "an older run's error: nothing", pending: ["start"], error: { type: "error", runId: 0, error: text }, takes: "nothing" },
  ];

  it.each(cases)("$name", async (c) => {
    const worker = new FakeWorker();
    const runner = new ONNXRunner(() => worker);
    const load = runner.load("/m.onnx", "canvas");
    if (!c.pending.includes("load")) {
      worker.reply({ type: "loaded", logs: [] });
      await load;
    }
    const benchmark = c.pending.includes("benchmark") ? runner.benchmark(3) : null;
    await flush();
    const start = c.pending.includes("start") || c.takes === "run" ? runner.startRun(OPTS, SOURCE) : null;
    if (start && !c.pending.includes("start")) worker.reply({ type: "sourceInfo", runId: 1, info: INFO });
    worker.reply(c.error);
    const message = (c.error as { error: string }).error;

    if (c.pending.includes("load")) expect(await state(load)).toEqual(c.takes === "load" ? { error: message } : "pending");
    if (benchmark) expect(await state(benchmark)).toEqual(c.takes === "benchmark" ? { error: message } : "pending");
    if (start && c.pending.includes("start")) {
      expect(await state(start)).toEqual(c.takes === "run" ? { value: { mode: "seek", reason: message } } : "pending");
    }
    if (start) expect(await state(runner.nextResult())).toEqual(c.takes === "run" ? { error: message } : "pending");
  });

  it("a worker error event during a start completes it as seek, and the run fails", async () => {
    const { runner, worker } = await loaded();
    const start = runner.startRun(OPTS, SOURCE);
    worker.fail("Uncaught RangeError: out of memory");
    expect(await start).toEqual({ mode: "seek", reason: "Worker error: Uncaught RangeError: out of memory" });
    await expect(runner.nextResult()).rejects.toThrow("Worker error: Uncaught RangeError: out of memory");
  });

  it("uses each completion once: late duplicate answers do nothing", async () => {
    const { runner, worker } = await loaded();
    const b = runner.benchmark(2);
    const result = { ms: [1, 2], scores: [0.9], sessionMode: "cpu" as const };
    worker.reply({ type: "benchmarkResult", result });
    worker.reply({ type: "benchmarkResult", result: { ...result, ms: [9] } });
    worker.reply({ type: "loaded", logs: [] });
    expect(await b).toEqual(result);
    expect(worker.last()).toEqual({ type: "benchmark", runs: 2 });
  });
});

describe("ONNXRunner.terminate", () => {
  it("settles a pending load and benchmark with the text, a pending start as seek and a waiting result as an error", async () => {
    const worker = new FakeWorker();
    const runner = new ONNXRunner(() => worker);
    const load = runner.load("/m.onnx", "canvas");
    runner.terminate();
    await expect(load).rejects.toThrow("Worker terminated");
    expect(worker.terminated).toBe(true);

    const s = await loaded();
    const benchmark = s.runner.benchmark(3);
    const start = s.runner.startRun(OPTS, SOURCE);
    const next = s.runner.nextResult();
    s.runner.terminate();
    await expect(benchmark).rejects.toThrow("Worker terminated");
    expect(await start).toEqual({ mode: "seek", reason: "Worker terminated" });
    await expect(next).rejects.toThrow("Worker terminated");
    await expect(s.runner.startRun(OPTS, SOURCE)).rejects.toThrow(NOT_LOADED);
  });

  it("keeps the results of an ended run: they come out, then none", async () => {
    const { runner, worker, runId } = await started();
    worker.reply({ type: "results", runId, frames: [frame(0)] });
    worker.reply({ type: "ended", runId });
    runner.terminate();
    worker.reply({ type: "results", runId, frames: [frame(1)] });
    expect((await runner.nextResult())?.frameIdx).toBe(0);
    expect(await runner.nextResult()).toBeNull();
  });

  it("a new load after terminate makes a new worker", async () => {
    const s = await loaded();
    s.runner.terminate();
    const again = s.runner.load("/m.onnx", "canvas");
    expect(s.workers).toHaveLength(2);
    s.workers[1].reply({ type: "loaded", logs: [] });
    await again;
    s.workers[0].reply({ type: "sourceInfo", runId: 1, info: INFO });
    const start = s.runner.startRun(OPTS, SOURCE);
    expect(s.workers[1].last()).toMatchObject({ type: "start", runId: 1 });
    s.workers[1].reply({ type: "sourceInfo", runId: 1, info: INFO });
    expect(await start).toEqual({ mode: "webcodecs", info: INFO });
  });
});
