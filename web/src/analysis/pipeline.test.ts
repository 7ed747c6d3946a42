import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import type { VideoInterval } from "@/bridge/types/store";
import { AnalysisInterruptedError } from "./pipeline";
import { det, fakeNativeEngine, grid, rallyScript, TABLE_1280x720, type FakeNativePlan } from "@test-support/analysis/pipeline-fakes";
import { linesWith, MODEL, pipelineHarness, RALLIES, VIDEO_URL, type HarnessOptions } from "@test-support/analysis/pipeline-harness";
import type { TrackPoint } from "./types";

const SCRIPT = rallyScript(RALLIES);
const PICKED_FILE = new File([new Uint8Array(8)], "partita.mp4", { type: "video/mp4" });

/** Each known rally lies inside one interval that starts and ends within the classifier's margins. */
function expectRalliesCovered(intervals: VideoInterval[], rallies: readonly [number, number][] = RALLIES) {
  expect(intervals).toHaveLength(rallies.length);
  rallies.forEach(([start, end], i) => {
    expect(intervals[i].start).toBeLessThanOrEqual(start + 0.5);
    expect(intervals[i].start).toBeGreaterThanOrEqual(start - 1.6 - 1e-9);
    expect(intervals[i].end).toBeGreaterThanOrEqual(end - 0.5);
    expect(intervals[i].end).toBeLessThanOrEqual(end + 2 + 1e-9);
  });
}

const frameLines = (lines: readonly string[]) => lines.filter((l) => /^frame \d+/.test(l));

/** Frames of the 15 fps grid from `from` to `to` (inclusive) in which the script shows the ball. */
const withBall = (from: number, to: number) =>
  grid(0, 0, 20.01, 15).filter((g) => g.frameIdx >= from && g.frameIdx <= to && SCRIPT(g.timestamp).length > 0).length;

const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

describe("the analysis pipeline", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = installFakeShell();
  });
  afterEach(() => fake.uninstall());

  function run(options: HarnessOptions = {}, native: FakeNativePlan = {}) {
    const engine = fakeNativeEngine(fake, options.script ?? SCRIPT, native);
    const h = pipelineHarness(options);
    return { ...h, engine };
  }

  describe("chooses the engine", () => {
    it.each<{
      what: string;
      options: HarnessOptions;
      native?: FakeNativePlan;
      outside?: boolean;
      engine: "Native" | "Browser";
      lines: string[];
      preprocess?: string;
      source?: "auto" | "seek";
    }>([
      {
        what: "the native engine for a velvideo URL in the default mode",
        options: {},
        engine: "Native",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] native engine (linux, cached provider CPU, 1 session)"],
      },
      {
        what: "the native engine without a cached provider",
        options: {},
        native: { info: { cachedProvider: null } },
        engine: "Native",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] native engine (linux)"],
      },
      {
        what: "the WebView pipeline when the choice names it",
        options: { choice: { engine: "webview", reason: "chosen by the user" } },
        engine: "Browser",
        lines: ["[ENGINE] selected: webview (chosen by the user)", "[ENGINE] WebView pipeline: WebView pipeline selected"],
        preprocess: "gpu",
        source: "auto",
      },
      {
        what: "the WebView pipeline for a picked file",
        options: { video: PICKED_FILE },
        engine: "Browser",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] WebView pipeline: video is not a local file"],
        preprocess: "gpu",
        source: "auto",
      },
      {
        what: "the WebView pipeline when the native engine is unavailable",
        options: {},
        native: { info: { available: false, reason: "bundled model not found at /opt/velmora/model.onnx" } },
        engine: "Browser",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] WebView pipeline: bundled model not found at /opt/velmora/model.onnx"],
        preprocess: "gpu",
        source: "auto",
      },
      {
        what: "the WebView pipeline outside the application",
        options: {},
        outside: true,
        engine: "Browser",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] WebView pipeline: not running in the app"],
        preprocess: "gpu",
        source: "auto",
      },
      {
        what: "the seek source in mode seek, even with the native engine chosen",
        options: { mode: "seek" },
        engine: "Browser",
        lines: ["[ENGINE] WebView pipeline: analysis mode seek"],
        preprocess: "gpu",
        source: "seek",
      },
      {
        what: "canvas preprocessing and the seek source in mode legacy",
        options: { mode: "legacy" },
        engine: "Browser",
        lines: ["[ENGINE] WebView pipeline: analysis mode legacy"],
        preprocess: "canvas",
        source: "seek",
      },
      {
        what: "the default mode for an unknown stored mode",
        options: { mode: "turbo" },
        engine: "Native",
        lines: ["[ENGINE] selected: native (no engine test yet)", "[ENGINE] native engine (linux, cached provider CPU, 1 session)"],
      },
    ])("$what", async ({ options, native, outside, engine, lines, preprocess, source }) => {
      const h = run(options, native);
      if (outside) fake.uninstall();
      const result = await h.pipeline.run();
      expect(h.lines).toContain(`=== Ball Tracking Analysis (${engine}) ===`);
      expect(
        linesWith(h.lines, "[ENGINE] selected").concat(linesWith(h.lines, "[ENGINE] native engine (")).concat(linesWith(h.lines, "[ENGINE] WebView")),
      ).toEqual(lines);
      expect(h.engineTest.stopped).toBe(1);
      const main = h.runners[0];
      if (engine === "Native") {
        expect(h.engine.requests).toHaveLength(1);
        expect(main.loads).toEqual([]);
        expect(h.pipeline.nativeVideo).toBe("/videos/partita.mp4");
      } else {
        expect(h.engine.requests).toHaveLength(0);
        expect(main.loads).toEqual([[MODEL, preprocess]]);
        expect(main.starts.map((s) => s.frameSource)).toEqual([source]);
        expect(h.lines).toContain("ONNX model loaded");
      }
      expectRalliesCovered(result.intervals);
    });

    it("logs the start, the tracker and the mode with their templates", async () => {
      const h = run({ mode: "audit" });
      h.pipeline.setStartOffset(30, 2);
      h.pipeline.setAreaPolygon(TABLE_1280x720);
      await h.pipeline.run();
      expect(h.lines.slice(0, 8)).toEqual([
        "=== Ball Tracking Analysis (Browser) ===",
        "Started: 2026-12-27T09:30:01.500Z",
        `Video: ${VIDEO_URL}`,
        `Model: ${MODEL}`,
        "Resuming from frame 30 (time: 2.00s)",
        "Loaded play area: 4 points",
        "Tracker: bridge=1.5s stop=0.5s staticMax=1.5s moveThr=3px/f gate=600px",
        "Analysis mode: audit (preprocess=gpu, source=auto, cropOnlyWithRoi=false, idleSampling=true (static ignored), audit)",
      ]);
      expect(h.lines).toContain("Video: 30.00 fps, 300 frames (1280x720)");
      expect(h.lines).toContain("Target: 15 fps");
      expect(h.lines.at(-1)).toBe("Found 2 intervals");
    });

    it("names a picked file by its name and gives the worker the file itself", async () => {
      const h = run({ video: PICKED_FILE });
      await h.pipeline.run();
      expect(h.lines).toContain("Video: partita.mp4");
      expect(h.runners[0].sources).toEqual([{ kind: "file", file: PICKED_FILE }]);
    });

    it("gives the worker a URL made absolute against the page", async () => {
      const h = run({ video: "/clips/a.mp4", choice: { engine: "webview", reason: "chosen by the user" } });
      await h.pipeline.run();
      expect(h.runners[0].sources).toEqual([{ kind: "url", url: "velmora://localhost/clips/a.mp4" }]);
    });
  });

  describe("maps the play area", () => {
    it("into letterbox space for the filter, the engines and the tracker", async () => {
      const inside = det(320, 330);
      const outside = det(600, 100);
      const h = run({ width: 1920, height: 1080, script: (t) => (t < 1 ? [inside, outside] : []) });
      h.pipeline.setAreaPolygon([
        { x: 480, y: 270 },
        { x: 1440, y: 270 },
        { x: 1440, y: 810 },
        { x: 480, y: 810 },
      ]);
      await h.pipeline.run();
      expect(h.lines).toEqual(
        expect.arrayContaining([
          "[DEBUG] Original video: 1920x1080, scale: 0.333, offset: 0.0,140.0",
          '[DEBUG] Area polygon original: [{"x":480,"y":270},{"x":1440,"y":270},{"x":1440,"y":810},{"x":480,"y":810}]',
          '[DEBUG] Area polygon scaled: [{"x":160,"y":230},{"x":480,"y":230},{"x":480,"y":410},{"x":160,"y":410}]',
          "[DEBUG] ROI inflation margin: 36px (roiMarginPx=10)",
          "[DEBUG] Detection (600,100) rejected - outside ROI",
        ]),
      );
      expect(linesWith(h.lines, "[DEBUG] Detection (320,330)")).toEqual([]);
      const inflated = [
        { x: 129, y: 212 },
        { x: 511, y: 212 },
        { x: 511, y: 428 },
        { x: 129, y: 428 },
      ];
      expect(h.pipeline.areaPolygonScaledInflated).toEqual(inflated);
      expect(h.engine.requests[0].areaPolygon).toEqual(inflated);
      expect(h.pipeline.tracker!.areaBounds).toEqual({ x1: 160, y1: 230, x2: 480, y2: 410 });
      expect(h.pipeline.tracker!.predictionBounds).toEqual({ x1: 129, y1: 212, x2: 511, y2: 428 });
    });

    it("bounds nothing without an area until 30 detections were accepted", async () => {
      const far = det(620, 620);
      const script = (t: number) => {
        const i = Math.round(t * 15);
        if (i < 40) return [det(300 + (i % 5), 300)];
        return i === 40 ? [far] : [];
      };
      const h = run({ script, duration: 4 });
      const early = pipelineHarness({ script: (t) => (t < 0.1 ? [far] : []), duration: 1, choice: { engine: "webview", reason: "chosen by the user" } });
      await h.pipeline.run();
      await early.pipeline.run();
      expect(h.pipeline.playArea!.positions).toHaveLength(40);
      expect(early.pipeline.playArea!.positions).toEqual([
        { x: 620, y: 620 },
        { x: 620, y: 620 },
      ]);
      expect(h.engine.requests[0].areaPolygon).toBeNull();
      expect(h.pipeline.tracker!.areaBounds).toBeNull();
    });
  });

  describe("with the native engine", () => {
    it("sends the request of the span from the start offset to the video's end", async () => {
      const h = run();
      h.pipeline.setStartOffset(45, 3);
      h.pipeline.setTitle("Finale");
      h.pipeline.setProjectId("p1");
      h.pipeline.setShowPreview(false);
      await h.pipeline.run();
      expect(h.engine.requests[0]).toEqual({
        videoPath: "/videos/partita.mp4",
        startTime: 3,
        startFrame: 45,
        targetFps: 15,
        durationSec: 20,
        areaPolygon: null,
        drawPreview: false,
        cropOnlyWithRoi: true,
        idleSampling: true,
        idleWindowSec: 1.5,
        idleStride: 5,
        idleIgnoreStatic: true,
        idleKeepAliveSec: 1.5,
        idleHitMinConf: 0,
        title: "Finale",
        totalFrames: 300,
        projectId: "p1",
      });
      expect(h.results[0]).toMatchObject({ frameIdx: 45, timestamp: 3 });
    });

    it.each<{ what: string; native: FakeNativePlan; reason: string }>([
      { what: "a start error", native: { startError: { stage: "model", reason: "x" } }, reason: "model: x" },
      {
        what: "a failed start command",
        native: { startFails: "bundled model not found at /m.onnx" },
        reason: "start failed: bundled model not found at /m.onnx",
      },
    ])("falls back to the WebView pipeline from the same frame after $what", async ({ native, reason }) => {
      const h = run({}, native);
      h.pipeline.setStartOffset(30, 2);
      const result = await h.pipeline.run();
      expect(h.lines).toContain(`[ENGINE] native engine could not start (${reason}); using the WebView pipeline`);
      const main = h.runners[0];
      expect(main.loads).toEqual([[MODEL, "gpu"]]);
      expect(main.starts[0]).toMatchObject({ startFrame: 30, startTime: 2, frameSource: "auto" });
      expect(h.results[0].frameIdx).toBe(30);
      const seen = grid(2, 30, 20, 15).filter((g) => SCRIPT(g.timestamp).length > 0).length;
      expect(linesWith(h.lines, "[COVERAGE]")).toEqual([`[COVERAGE] frames 30-300: webcodecs, 271 frames, ${seen} with detections`]);
      expectRalliesCovered(result.intervals);
    });

    it("a video whose data ends at half its length completes at 50%, saying where it ended", async () => {
      const h = run({}, { endAfter: { frames: 150, event: { type: "ended" } } });
      const result = await h.pipeline.run();
      expect(h.results).toHaveLength(150);
      expect(result.shortEnd).toEqual({ frameIdx: 149, timestamp: h.results[149].timestamp, durationSec: 20, percent: 50 });
      expect(h.progress.at(-1)).toEqual([50, "done"]);
      expect(h.progress.some(([p]) => p > 50)).toBe(false);
      expect(h.lines).toContain(`Video data ends early: analysed up to frame 149 (${h.results[149].timestamp.toFixed(2)}s) of 20.00s, 50%`);
    });

    it("a whole video completes at 100%", async () => {
      const h = run();
      const result = await h.pipeline.run();
      expect(result.shortEnd).toBeUndefined();
      expect(h.progress.at(-1)).toEqual([100, "done"]);
    });

    it("fails the run on an error after the first frame", async () => {
      const h = run({}, { endAfter: { frames: 20, event: { type: "error", error: "decoder: broken" } } });
      await expect(h.pipeline.run()).rejects.toThrow("native engine: decoder: broken");
      expect(h.results).toHaveLength(20);
      expect(h.runners[0].terminated).toBe(true);
      expect(h.extractors[0].disposed).toBeGreaterThan(0);
      expect(frameLines(h.lines)).toHaveLength(20);
    });

    it("pauses on an interruption with its reason", async () => {
      const h = run({}, { endAfter: { frames: 16, event: { type: "interrupted", reason: "background" } } });
      const failure = await h.pipeline.run().catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(AnalysisInterruptedError);
      expect(failure).toMatchObject({ name: "AnalysisInterruptedError", reason: "background", message: "analysis interrupted: background" });
      expect(frameLines(h.lines)).toHaveLength(16);
    });

    it("hands previews over as object URLs", async () => {
      const h = run();
      fake.backend.add("analysis_start", ({ args, send }) => {
        const channel = args.channel("onEvent");
        send(channel, { type: "results", frames: [{ frameIdx: 0, timestamp: 0, detections: [], timings: {}, log: "frame 0", previewJpeg: "/9j/4A==" }] });
        send(channel, { type: "ended" });
        return 1;
      });
      await h.pipeline.run();
      expect(h.previews).toEqual(["blob:preview/1"]);
    });
  });

  describe("with frames taken over from a native run journal", () => {
    const journal = grid(0, 0, 5, 15).map((g) => ({ ...g, detections: SCRIPT(g.timestamp) }));

    it.each<{
      outcome: "complete" | "continue" | "pause";
      native?: FakeNativePlan;
      video?: string | Blob;
      paused: boolean;
      nativeFrom?: number;
      line?: string;
    }>([
      { outcome: "complete", paused: false },
      { outcome: "continue", paused: false, nativeFrom: 75 },
      { outcome: "pause", paused: true },
      { outcome: "continue", video: PICKED_FILE, paused: true },
      {
        outcome: "continue",
        native: { startError: { stage: "video", reason: "cannot open" } },
        paused: true,
        nativeFrom: 75,
        line: "[ENGINE] native engine could not start (video: cannot open) after the recovery",
      },
    ])("handles them first and then, with outcome $outcome, pauses: $paused", async ({ outcome, native, video, paused, nativeFrom, line }) => {
      const h = run({ video }, native);
      const committed = vi.fn(async () => {
        expect(h.results).toHaveLength(journal.length);
      });
      h.pipeline.setRecovered(journal, outcome, committed);
      const answer = await h.pipeline.run().then(
        (r) => r,
        (e: unknown) => e,
      );
      expect(committed).toHaveBeenCalledOnce();
      expect(h.results.slice(0, 75).map((r) => r.frameIdx)).toEqual(journal.map((f) => f.frameIdx));
      expect(frameLines(h.lines).slice(0, 2)).toEqual(["frame 0: recovered", "frame 1: recovered"]);
      expect(h.lines).toContain("Recuperati 75 frame analizzati fuori dall'app");
      if (line) expect(h.lines).toContain(line);
      expect(h.engine.requests.map((r) => r.startFrame)).toEqual(nativeFrom === undefined ? [] : [nativeFrom]);
      expect(h.runners[0].starts).toEqual([]);
      if (paused) {
        expect(answer).toBeInstanceOf(AnalysisInterruptedError);
        expect((answer as AnalysisInterruptedError).reason).toBe("recovered");
      } else {
        expect(answer).toMatchObject({ frameCount: outcome === "complete" ? 75 : 301 });
      }
    });
  });

  describe("with two workers", () => {
    const webview = { choice: { engine: "webview" as const, reason: "chosen by the user" } };

    it("runs 899 frames left on one worker", async () => {
      const h = run({ ...webview, duration: 60, totalFrames: 899 });
      await h.pipeline.run();
      expect(h.runners).toHaveLength(1);
      expect(h.runners[0].starts.map((s) => [s.startFrame, s.durationSec])).toEqual([[0, 60]]);
    });

    it("splits 900 frames left into halves and hands every frame to the tracker in order", async () => {
      const h = run({ ...webview, duration: 60 });
      const result = await h.pipeline.run();
      const [main, second] = h.runners;
      let split = 0;
      for (let f = 0; f < 450; f++) split += 1 / 15;
      expect(main.starts.map((s) => [s.startFrame, s.startTime, s.durationSec, s.drawPreview])).toEqual([[0, 0, split, true]]);
      expect(second.starts.map((s) => [s.startFrame, s.startTime, s.durationSec, s.drawPreview])).toEqual([[450, split, 60, false]]);
      expect(second.loads).toEqual([[MODEL, "gpu"]]);
      expect(h.lines).toContain("Parallel inference: frames 0-449 and 450-899 on two workers");
      const secondHalf = grid(split, 450, 60, 15).length;
      expect(h.results.map((r) => r.frameIdx)).toEqual(range(0, 450 + secondHalf));
      expect(linesWith(h.lines, "[COVERAGE]")).toEqual([
        `[COVERAGE] frames 0-449: webcodecs, 450 frames, ${withBall(0, 449)} with detections`,
        `[COVERAGE] frames 450-${449 + secondHalf}: webcodecs (worker 2), ${secondHalf} frames, 0 with detections`,
      ]);
      expect(second.terminated).toBe(true);
      expect(result.frameCount).toBe(450 + secondHalf);
      // The second worker's frames count into the progress while the first half is handled.
      expect(h.progress[0]).toEqual([50, "inference"]);
    });

    it.each<{ what: string; prepare: HarnessOptions["runner"]; reason: string }>([
      { what: "cannot load", prepare: (r, i) => i === 1 && (r.loadError = "no adapter"), reason: "no adapter" },
      {
        what: "cannot decode",
        prepare: (r, i) => i === 1 && r.plans.push({ answer: { mode: "seek", reason: "codec not supported" } }),
        reason: "codec not supported",
      },
    ])("runs the halves in sequence when the second worker $what", async ({ prepare, reason }) => {
      const h = run({ ...webview, duration: 60, runner: prepare });
      await h.pipeline.run();
      const [main, second] = h.runners;
      expect(h.lines).toContain(`Parallel inference unavailable, segments run in sequence: ${reason}`);
      expect(second.terminated).toBe(true);
      expect(main.starts.map((s) => s.startFrame)).toEqual([0, 450]);
      const frames = h.results.map((r) => r.frameIdx);
      expect(frames).toEqual(range(0, frames.length));
      expect(linesWith(h.lines, "[COVERAGE]")).toEqual([
        `[COVERAGE] frames 0-449: webcodecs, 450 frames, ${withBall(0, 449)} with detections`,
        `[COVERAGE] frames 450-${frames.length - 1}: webcodecs, ${frames.length - 450} frames, 0 with detections`,
      ]);
    });

    it("fails when the second half cannot restart with WebCodecs", async () => {
      const h = run({
        ...webview,
        duration: 60,
        runner: (r, i) => {
          if (i === 1) r.loadError = "no adapter";
          if (i === 0) r.plans.push({}, { answer: { mode: "seek", reason: "decoder closed" } });
        },
      });
      await expect(h.pipeline.run()).rejects.toThrow("second segment could not start: decoder closed");
    });
  });

  describe("recovers from a failing decoder", () => {
    const webview = { choice: { engine: "webview" as const, reason: "chosen by the user" } };

    it("with a new decoder from the file's start, then with the seek source at the same frame", async () => {
      const h = run({
        ...webview,
        runner: (r) =>
          r.plans.push(
            { failBefore: { frame: 100, error: "VideoDecoder error: EncodingError" } },
            { failBefore: { frame: 100, error: "VideoDecoder error: again" } },
          ),
      });
      const result = await h.pipeline.run();
      const main = h.runners[0];
      expect(main.starts.map((s) => [s.startFrame, s.frameSource, s.decodeFromFileStart])).toEqual([
        [0, "auto", false],
        [100, "auto", true],
        [100, "seek", false],
      ]);
      expect(h.lines).toEqual(
        expect.arrayContaining([
          "[RECOVERY] decoder failed before frame 100 (6.67s): VideoDecoder error: EncodingError",
          "[RECOVERY] resuming from frame 100 with a new decoder, decoding from the start of the file",
          "[RECOVERY] decoder failed before frame 100 (6.67s): VideoDecoder error: again",
          "[RECOVERY] resuming from frame 100 with the <video> seek source",
        ]),
      );
      const seekExtractor = h.extractors[1];
      expect([seekExtractor.startFrame, seekExtractor.startTime.toFixed(6), seekExtractor.endTime]).toEqual([100, (100 / 15).toFixed(6), 20]);
      expect(seekExtractor.disposed).toBe(1);
      expect(main.pushed[0]).toBe(100);
      expect(h.results.map((r) => r.frameIdx)).toEqual(Array.from({ length: 301 }, (_, i) => i));
      expect(linesWith(h.lines, "[COVERAGE]")).toEqual([
        `[COVERAGE] frames 0-99: webcodecs, 100 frames, ${withBall(0, 99)} with detections`,
        `[COVERAGE] frames 100-300: <video> seek, 201 frames, ${withBall(100, 300)} with detections`,
      ]);
      expectRalliesCovered(result.intervals);
    });

    it("with new decoders for failures at different frames", async () => {
      const h = run({
        ...webview,
        runner: (r) => r.plans.push({ failBefore: { frame: 50, error: "e1" } }, { failBefore: { frame: 120, error: "e2" } }),
      });
      await h.pipeline.run();
      expect(h.runners[0].starts.map((s) => [s.startFrame, s.decodeFromFileStart])).toEqual([
        [0, false],
        [50, true],
        [120, true],
      ]);
      expect(linesWith(h.lines, "[COVERAGE]")).toEqual([
        `[COVERAGE] frames 0-49: webcodecs, 50 frames, ${withBall(0, 49)} with detections`,
        `[COVERAGE] frames 50-119: webcodecs (restart from file start), 70 frames, ${withBall(50, 119)} with detections`,
        `[COVERAGE] frames 120-300: webcodecs (restart from file start), 181 frames, ${withBall(120, 300)} with detections`,
      ]);
    });

    it("with the seek source when a new decoder is refused", async () => {
      const h = run({
        ...webview,
        runner: (r) => r.plans.push({ failBefore: { frame: 10, error: "e1" } }, { answer: { mode: "seek", reason: "no decoder" } }),
      });
      await h.pipeline.run();
      expect(h.lines).toContain("[RECOVERY] new decoder unavailable: no decoder");
      expect(h.runners[0].starts.map((s) => s.frameSource)).toEqual(["auto", "auto", "seek"]);
    });

    it("ignoring a failure after the stretch's last frame", async () => {
      const h = run({ ...webview, runner: (r) => r.plans.push({ failBefore: { frame: 301, error: "late" } }) });
      const result = await h.pipeline.run();
      expect(linesWith(h.lines, "[RECOVERY]")).toEqual([]);
      expect(h.runners[0].starts).toHaveLength(1);
      expect(result.frameCount).toBe(301);
    });

    it("failing the run when the seek source fails", async () => {
      const h = run({ mode: "seek", extractor: (e) => (e.failAt = 12) });
      await expect(h.pipeline.run()).rejects.toThrow("Seek source failed at 0.80s (frame 12): no video frame data at 0.80s");
      expect(h.runners[0].terminated).toBe(true);
    });
  });

  describe("with the seek source", () => {
    it("pushes at most two frames ahead of the answers and ends the push", async () => {
      let ahead = 0;
      let answered = 0;
      const h = run({
        mode: "seek",
        runner: (r) => {
          r.onResult = () => {
            ahead = Math.max(ahead, r.pushed.length - answered);
            answered += 1;
          };
        },
      });
      h.pipeline.setStartOffset(150, 10);
      await h.pipeline.run();
      const extractor = h.extractors[0];
      expect([extractor.startFrame, extractor.startTime, extractor.endTime]).toEqual([150, 10, 20]);
      expect(h.runners[0].pushed).toEqual(Array.from({ length: 151 }, (_, i) => 150 + i));
      expect(ahead).toBe(2);
      expect(h.lines).toContain("Frame source: <video> seek fallback (push mode asked)");
    });
  });

  describe("stops", () => {
    const webview = { choice: { engine: "webview" as const, reason: "chosen by the user" } };
    const gate = () => {
      let open!: () => void;
      const promise = new Promise<void>((r) => (open = r));
      return { promise, open };
    };
    const aborted = (frameCount = 0) => ({ intervals: [], detections: expect.any(Array), totalDetections: 0, frameCount });

    it("before any engine starts, when the abort comes while the engine test is stopped", async () => {
      const test = gate();
      const h = run({ deps: { engine: { stopTestForAnalysis: () => test.promise, engineFor: () => ({ engine: "native", reason: "x" }) } } });
      const running = h.pipeline.run();
      await Promise.resolve();
      h.pipeline.abort();
      test.open();
      await expect(running).resolves.toEqual(aborted());
      expect(h.lines).toContain("Analysis aborted by user");
      expect(h.engine.requests).toEqual([]);
      expect(h.runners[0].starts).toEqual([]);
    });

    it("before the worker starts, when the abort comes while it loads its model", async () => {
      const load = gate();
      const h = run({ ...webview, runner: (r) => (r.loadGate = load.promise) });
      const running = h.pipeline.run();
      await vi.waitFor(() => expect(h.runners[0].loads).toHaveLength(1));
      h.pipeline.abort();
      load.open();
      await expect(running).resolves.toEqual(aborted());
      expect(h.runners[0].starts).toEqual([]);
      expect(h.runners[0].terminated).toBe(true);
    });

    it("before the native engine starts, when the abort comes while journal frames are stored", async () => {
      const h = run();
      h.pipeline.setRecovered(
        grid(0, 0, 1, 15)
          .slice(0, 15)
          .map((g) => ({ ...g, detections: [] })),
        "continue",
        async () => h.pipeline.abort(),
      );
      await expect(h.pipeline.run()).resolves.toEqual(aborted(15));
      expect(h.engine.requests).toEqual([]);
    });

    it("the native run, answering no intervals", async () => {
      const h = run();
      h.pipeline.setFrameResultCallback((frameIdx) => {
        if (frameIdx === 40) h.pipeline.abort();
      });
      const result = await h.pipeline.run();
      expect(fake.backend.callsOf("analysis_stop")).toEqual([{ runId: 1 }]);
      expect(result).toEqual(aborted(result.detections.length));
      expect(result.detections.length).toBeGreaterThanOrEqual(41);
      expect(h.lines).toContain("Analysis aborted by user");
      expect(h.lines).not.toContain("Computing intervals...");
      expect(h.progress.map(([, s]) => s)).not.toContain("intervals");
    });

    it("both workers of a split video", async () => {
      const h = run({ ...webview, duration: 60 });
      h.pipeline.setFrameResultCallback((frameIdx) => {
        if (frameIdx === 100) h.pipeline.abort();
      });
      await expect(h.pipeline.run()).resolves.toEqual(aborted(101));
      const [main, second] = h.runners;
      expect(main.stops).toBeGreaterThan(0);
      expect(second.stops).toBeGreaterThan(0);
      expect(second.terminated).toBe(true);
      expect(main.starts).toHaveLength(1);
    });

    it("the seek source, closing the frame taken after the abort and the sequence", async () => {
      const h = run({ mode: "seek" });
      h.pipeline.setFrameResultCallback((frameIdx) => {
        if (frameIdx === 20) h.pipeline.abort();
      });
      await expect(h.pipeline.run()).resolves.toEqual(aborted(21));
      const extractor = h.extractors[0];
      expect(h.runners[0].pushed).toEqual(Array.from({ length: 22 }, (_, i) => i));
      expect(extractor.grabbed.length).toBeLessThanOrEqual(23);
      expect(extractor.closed.filter((i) => !h.runners[0].pushed.includes(i))).toEqual(extractor.grabbed.filter((i) => !h.runners[0].pushed.includes(i)));
    });
  });
});

// The result's counts and progress, independent of the engine.
describe("the pipeline's result and reports", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = installFakeShell();
  });
  afterEach(() => fake.uninstall());

  it("counts predicted points and classifies the earlier runs' track too", async () => {
    fakeNativeEngine(fake, rallyScript([[10, 14]]));
    const earlier: TrackPoint[] = grid(0, 0, 8, 15)
      .slice(0, 120)
      .map((g) => {
        const d = SCRIPT(g.timestamp)[0];
        return d ? { timestamp: g.timestamp, hasBall: true, conf: 0.9, pos: { x: d.cx, y: d.cy } } : { timestamp: g.timestamp, hasBall: false };
      });
    const h = pipelineHarness();
    h.pipeline.setExistingDetections(earlier);
    h.pipeline.setStartOffset(120, 8);
    const result = await h.pipeline.run();
    expect(h.lines).toContain("Loaded 120 existing detections from previous runs");
    expect(result.detections.slice(0, 120)).toEqual(earlier);
    expect(result.detections).toHaveLength(120 + 181);
    expectRalliesCovered(result.intervals);
    const predicted = result.detections.filter((p) => p.hasBall && p.conf === 0);
    expect(predicted.length).toBeGreaterThan(0);
    expect(result.totalDetections).toBe(result.detections.filter((p) => p.hasBall).length);
    expect(h.results.filter((r) => r.hasBall && r.conf === 0)).toHaveLength(predicted.length);
  });

  it("reports progress that only grows, once per whole percent or stage", async () => {
    fakeNativeEngine(fake, SCRIPT);
    const h = pipelineHarness();
    await h.pipeline.run();
    const values = h.progress.map(([p]) => p);
    expect(values).toEqual([...values].sort((a, b) => a - b));
    expect(new Set(h.progress.map(([p, s]) => `${p}${s}`)).size).toBe(h.progress.length);
    expect(h.progress.slice(-2)).toEqual([
      [100, "intervals"],
      [100, "done"],
    ]);
    expect(h.progress[0]).toEqual([0, "inference"]);
  });

  it("hands the log over at most every 250 ms, losing no line", async () => {
    fakeNativeEngine(fake, SCRIPT);
    const h = pipelineHarness();
    await h.pipeline.run();
    expect(frameLines(h.lines)).toEqual(Array.from({ length: 301 }, (_, i) => `frame ${i}`));
    // Every hand-over with frame lines but the last, which the end of the phase forces.
    const during = h.logCalls.filter((c) => c.lines.some((l) => /^frame \d+$/.test(l))).slice(0, -1);
    const gaps = during.slice(1).map((c, i) => c.at - during[i].at);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(250);
    expect(during.length).toBeLessThan(301 / 10);
  });

  it("runs once", async () => {
    fakeNativeEngine(fake, SCRIPT);
    const h = pipelineHarness();
    await h.pipeline.run();
    await expect(h.pipeline.run()).rejects.toThrow("a pipeline serves one run");
  });
});
