import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import type { ChannelRef } from "@test-support/fake/fake-args";
import {
  clearNativeJournal,
  nativeEngineInfo,
  NativeRun,
  type NativeRunFrame,
  type NativeRunOptions,
  prepareNativeEngine,
  recoverNativeRun,
} from "./native-run";

const OPTIONS: NativeRunOptions = {
  startTime: 2,
  startFrame: 30,
  targetFps: 15,
  durationSec: 60,
  areaPolygon: [
    { x: 10, y: 20 },
    { x: 600, y: 20 },
    { x: 600, y: 400 },
    { x: 10, y: 400 },
  ],
  drawPreview: true,
  cropOnlyWithRoi: true,
  idleSampling: true,
  idleWindowSec: 1.5,
  idleStride: 5,
  idleIgnoreStatic: true,
  idleKeepAliveSec: 1.5,
  idleHitMinConf: 0,
};

const frame = (frameIdx: number, extra: Record<string, unknown> = {}) => ({
  frameIdx,
  timestamp: frameIdx / 15,
  detections: [],
  timings: { runFull: 4 },
  log: `frame ${frameIdx}`,
  ...extra,
});

/** A native side whose `analysis_start` answers `runId` (when told to) and keeps the run's channel. */
function fakeEngine(fake: FakeShell, runId = 7) {
  let channel: ChannelRef | null = null;
  let sendTo: ((c: ChannelRef, m: unknown) => void) | null = null;
  let answer: (() => void) | null = null;
  let held = false;
  fake.backend.add("analysis_start", async ({ args, send }) => {
    channel = args.channel("onEvent");
    sendTo = send;
    if (held) await new Promise<void>((r) => (answer = r));
    return runId;
  });
  fake.backend.add("analysis_stop", () => null);
  return {
    hold() {
      held = true;
    },
    release() {
      answer?.();
    },
    send(...events: unknown[]) {
      for (const e of events) sendTo!(channel!, e);
    },
    get started() {
      return channel !== null;
    },
  };
}

interface Seen {
  frames: NativeRunFrame[];
  lines: string[];
}

function startRun(run: NativeRun, seen: Seen, onFrame?: (f: NativeRunFrame) => void) {
  return run.run(
    "/videos/partita.mp4",
    OPTIONS,
    (f) => {
      seen.frames.push(f);
      onFrame?.(f);
    },
    (line) => seen.lines.push(line),
    "Finale",
    900,
    "p1",
  );
}

describe("the native run client", () => {
  let fake: FakeShell;
  let seen: Seen;
  beforeEach(() => {
    fake = installFakeShell();
    seen = { frames: [], lines: [] };
  });
  afterEach(() => fake.uninstall());

  it.each<{ what: string; events: unknown[]; outcome?: unknown; error?: string }>([
    { what: "ended", events: [{ type: "ended" }], outcome: { kind: "done" } },
    { what: "stopped", events: [{ type: "stopped" }], outcome: { kind: "done" } },
    { what: "a start error", events: [{ type: "startError", stage: "model", reason: "x" }], outcome: { kind: "fallback", reason: "model: x" } },
    { what: "an interruption", events: [{ type: "interrupted", reason: "background" }], outcome: { kind: "interrupted", reason: "background" } },
    { what: "a run error", events: [{ type: "error", error: "decoder: broken" }], error: "native engine: decoder: broken" },
    {
      what: "unknown types before the end",
      events: [{ type: "progress", done: 3 }, { type: "ended" }],
      outcome: { kind: "done" },
    },
    {
      what: "the first of two terminal events",
      events: [{ type: "stopped" }, { type: "error", error: "late" }],
      outcome: { kind: "done" },
    },
  ])("settles on $what", async ({ events, outcome, error }) => {
    const engine = fakeEngine(fake);
    const run = new NativeRun();
    const done = startRun(run, seen);
    await vi.waitFor(() => expect(engine.started).toBe(true));
    engine.send(...events);
    if (error) await expect(done).rejects.toThrow(error);
    else await expect(done).resolves.toEqual(outcome);
    expect(run.runId).toBe(7);
  });

  it("falls back when the start command fails, with its text", async () => {
    fake.backend.fail("analysis_start", "bundled model not found at /opt/model.onnx");
    await expect(startRun(new NativeRun(), seen)).resolves.toEqual({
      kind: "fallback",
      reason: "start failed: bundled model not found at /opt/model.onnx",
    });
  });

  it("falls back outside the application", async () => {
    fake.uninstall();
    await expect(startRun(new NativeRun(), seen)).resolves.toEqual({
      kind: "fallback",
      reason: "start failed: The page is not running inside the application shell",
    });
  });

  it("sends exactly the request's 17 fields, without the worker-only options", async () => {
    fakeEngine(fake);
    const run = new NativeRun();
    const withWorkerOnly = { ...OPTIONS, frameSource: "seek", decodeFromFileStart: true, idleAudit: true };
    void run.run(
      "/v.mp4",
      withWorkerOnly as NativeRunOptions,
      () => {},
      () => {},
    );
    void new NativeRun().run(
      "/w.mp4",
      { ...OPTIONS, areaPolygon: undefined as unknown as null },
      () => {},
      () => {},
    );
    await vi.waitFor(() => expect(fake.backend.callsOf("analysis_start")).toHaveLength(2));
    const [first, second] = fake.backend.callsOf("analysis_start").map((a) => a.request as Record<string, unknown>);
    expect(Object.keys(first).sort()).toEqual(
      [
        "videoPath",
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
        "title",
        "totalFrames",
        "projectId",
      ].sort(),
    );
    expect(first).toMatchObject({ videoPath: "/v.mp4", startFrame: 30, durationSec: 60, title: null, totalFrames: null, projectId: null });
    expect(first.areaPolygon).toEqual(OPTIONS.areaPolygon);
    expect(second.areaPolygon).toBeNull();
  });

  it("passes title, total frames and project id", async () => {
    fakeEngine(fake);
    void startRun(new NativeRun(), seen);
    await vi.waitFor(() => expect(fake.backend.callsOf("analysis_start")).toHaveLength(1));
    expect(fake.backend.callsOf("analysis_start")[0].request).toMatchObject({ title: "Finale", totalFrames: 900, projectId: "p1" });
  });

  it("hands over log lines and frames in order, the preview as a JPEG blob of the decoded bytes", async () => {
    const engine = fakeEngine(fake);
    const done = startRun(new NativeRun(), seen);
    await vi.waitFor(() => expect(engine.started).toBe(true));
    const jpeg = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46]);
    engine.send(
      { type: "log", lines: ["[ENGINE] native engine: CPU, 1 inference session", "[PASSES] full"] },
      { type: "results", frames: [frame(30), frame(31, { previewJpeg: Buffer.from(jpeg).toString("base64") })] },
      { type: "log", lines: ["[IDLE] skip"] },
      { type: "ended" },
    );
    await expect(done).resolves.toEqual({ kind: "done" });
    expect(seen.lines).toEqual(["[ENGINE] native engine: CPU, 1 inference session", "[PASSES] full", "[IDLE] skip"]);
    expect(seen.frames.map((f) => f.frameIdx)).toEqual([30, 31]);
    expect(seen.frames[0]).toEqual({ frameIdx: 30, timestamp: 2, detections: [], timings: { runFull: 4 }, log: "frame 30" });
    expect("previewBlob" in seen.frames[0]).toBe(false);
    expect("previewJpeg" in seen.frames[1]).toBe(false);
    const blob = seen.frames[1].previewBlob!;
    expect(blob.type).toBe("image/jpeg");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(jpeg);
  });

  it("sends a stop asked before the run id once the id arrives, and ends done on stopped", async () => {
    const engine = fakeEngine(fake, 42);
    engine.hold();
    const run = new NativeRun();
    const done = startRun(run, seen);
    await vi.waitFor(() => expect(engine.started).toBe(true));
    run.stop();
    expect(run.stopRequested).toBe(true);
    expect(fake.backend.callsOf("analysis_stop")).toEqual([]);
    engine.release();
    await vi.waitFor(() => expect(fake.backend.callsOf("analysis_stop")).toEqual([{ runId: 42 }]));
    engine.send({ type: "stopped" });
    await expect(done).resolves.toEqual({ kind: "done" });
    expect(fake.backend.callsOf("analysis_stop")).toHaveLength(1);
  });

  it("stops at once when the run id is known", async () => {
    const engine = fakeEngine(fake, 3);
    const run = new NativeRun();
    const done = startRun(run, seen);
    await vi.waitFor(() => expect(run.runId).toBe(3));
    run.stop();
    expect(fake.backend.callsOf("analysis_stop")).toEqual([{ runId: 3 }]);
    engine.send({ type: "stopped" });
    await expect(done).resolves.toEqual({ kind: "done" });
  });

  it("stops and rejects with the callback's error when a frame callback throws, still forwarding later messages", async () => {
    const engine = fakeEngine(fake);
    const failure = new Error("row builder broke");
    const run = new NativeRun();
    const done = startRun(run, seen, (f) => {
      if (f.frameIdx === 31) throw failure;
    });
    await vi.waitFor(() => expect(engine.started).toBe(true));
    engine.send({ type: "results", frames: [frame(30), frame(31), frame(32)] });
    await expect(done).rejects.toBe(failure);
    expect(fake.backend.callsOf("analysis_stop")).toEqual([{ runId: 7 }]);
    engine.send({ type: "results", frames: [frame(33)] }, { type: "log", lines: ["[ENGINE] run threads finished"] }, { type: "stopped" });
    await vi.waitFor(() => expect(seen.lines).toEqual(["[ENGINE] run threads finished"]));
    expect(seen.frames.map((f) => f.frameIdx)).toEqual([30, 31, 33]);
  });

  it("closes the channel a while after the outcome", async () => {
    vi.useFakeTimers();
    try {
      const engine = fakeEngine(fake);
      const run = new NativeRun({ closeGraceMs: 1000 });
      const done = startRun(run, seen);
      await vi.advanceTimersByTimeAsync(1);
      engine.send({ type: "ended" }, { type: "log", lines: ["after the end"] });
      await vi.advanceTimersByTimeAsync(1);
      await expect(done).resolves.toEqual({ kind: "done" });
      expect(seen.lines).toEqual(["after the end"]);
      await vi.advanceTimersByTimeAsync(1000);
      engine.send({ type: "log", lines: ["too late"] });
      await vi.advanceTimersByTimeAsync(1);
      expect(seen.lines).toEqual(["after the end"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("ends with an error, and stops the run, when the channel falls silent without an outcome", async () => {
    vi.useFakeTimers();
    try {
      const engine = fakeEngine(fake);
      const run = new NativeRun({ silenceLimitMs: 30_000, tickMs: 10_000 });
      const done = startRun(run, seen);
      const settled = done.then(
        () => "resolved",
        (e: Error) => e.message,
      );
      await vi.advanceTimersByTimeAsync(1);
      // Messages keep it alive; the silence counts from the last one.
      await vi.advanceTimersByTimeAsync(25_000);
      engine.send({ type: "log", lines: ["[ENGINE] benchmark CPU: 12.0 ms/inference"] });
      await vi.advanceTimersByTimeAsync(15_000);
      expect(fake.backend.callsOf("analysis_stop")).toEqual([]);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(await settled).toBe("native engine: no event from the run for 30 s");
      expect(fake.backend.callsOf("analysis_stop")).toEqual([{ runId: 7 }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("serves one run per object", async () => {
    fakeEngine(fake);
    const run = new NativeRun();
    void startRun(run, seen);
    await expect(startRun(run, seen)).rejects.toThrow("a native run serves one run");
  });
});

describe("the native engine commands", () => {
  let fake: FakeShell;
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    fake = installFakeShell();
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => fake.uninstall());

  it("describe the engine, or a substitute outside the application or on a failure", async () => {
    const info = { available: true, platform: "linux", cachedProvider: "CPU, 2 sessions", reason: null, backgroundSlower: false };
    fake.backend.add("analysis_engine_info", () => info);
    await expect(nativeEngineInfo()).resolves.toEqual(info);
    fake.backend.fail("analysis_engine_info", "boom");
    await expect(nativeEngineInfo()).resolves.toEqual({ available: false, reason: "engine info failed: boom" });
    fake.uninstall();
    await expect(nativeEngineInfo()).resolves.toEqual({ available: false, reason: "not running in the app" });
  });

  it.each<{ what: string; answer: unknown; expected: unknown }>([
    { what: "no journal", answer: { alive: true, journal: null }, expected: null },
    {
      what: "a journal without frames or end",
      answer: { alive: false, journal: { startFrame: 0, startTime: 0 } },
      expected: { alive: false, frames: [], end: null },
    },
    {
      what: "a journal with frames and its end",
      answer: { alive: true, journal: { startFrame: 0, startTime: 0, frames: [frame(0)], end: { type: "ended" } } },
      expected: { alive: true, frames: [frame(0)], end: { type: "ended" } },
    },
  ])("recover a run with $what", async ({ answer, expected }) => {
    fake.backend.add("analysis_recover", () => answer);
    await expect(recoverNativeRun("p1")).resolves.toEqual(expected);
    expect(fake.backend.callsOf("analysis_recover")).toEqual([{ projectId: "p1" }]);
  });

  it("answer null for a failed recovery, with a warning, and outside the application", async () => {
    fake.backend.fail("analysis_recover", "no data dir");
    await expect(recoverNativeRun("p1")).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith("[analysis] run recovery failed:", "no data dir");
    fake.uninstall();
    await expect(recoverNativeRun("p1")).resolves.toBeNull();
  });

  it("clear a journal and prepare the engine, only warning on failures", async () => {
    fake.backend.add("analysis_journal_clear", () => null).add("analysis_prepare", () => null);
    await clearNativeJournal("p1");
    prepareNativeEngine();
    await vi.waitFor(() => expect(fake.backend.callsOf("analysis_prepare")).toEqual([{}]));
    expect(fake.backend.callsOf("analysis_journal_clear")).toEqual([{ projectId: "p1" }]);
    expect(warn).not.toHaveBeenCalled();

    fake.backend.fail("analysis_journal_clear", "denied").fail("analysis_prepare", "no model");
    await expect(clearNativeJournal("p1")).resolves.toBeUndefined();
    prepareNativeEngine();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[analysis] engine preparation failed:", "no model"));
    expect(warn).toHaveBeenCalledWith("[analysis] journal removal failed:", "denied");
  });

  it("call nothing outside the application", async () => {
    fake.uninstall();
    await clearNativeJournal("p1");
    prepareNativeEngine();
    expect(fake.backend.calls).toEqual([]);
  });
});
