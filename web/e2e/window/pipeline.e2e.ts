import { copyFileSync, mkdirSync, statSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";

import { expectSameAsUpright, rallyVideo, type RallyVideo, type TrackedBall } from "../support/rally-video";
import { BINARY, expect, test } from "./support";

interface PipelineRun {
  intervals: { start: number; end: number }[];
  totalDetections: number;
  frameCount: number;
  frameResults: number;
  lines: string[];
  lastProgress: [number, string][];
  /** The tracked ball of each frame, in the 640 letterbox. */
  balls: TrackedBall[];
}

/** Runs the page's own pipeline (its default engines) over a file the shell serves. */
const RUN_PIPELINE = `async ({ path, table }) => {
  const c = window.__velmoraClient;
  const pipeline = new c.VideoAnalysisPipeline(c.videoUrl(path), "/model/velmora-rally.onnx");
  const lines = [];
  const progress = [];
  let frameResults = 0;
  const balls = [];
  pipeline.setAreaPolygon(table);
  pipeline.setCallbacks((percent, stage) => progress.push([percent, stage]), (batch) => lines.push(...batch));
  pipeline.setFrameResultCallback((frameIdx, timestamp, hasBall, conf, pos) => {
    frameResults += 1;
    balls.push({ frameIdx, hasBall, pos: pos ?? null });
  });
  const result = await pipeline.run();
  return {
    intervals: result.intervals,
    totalDetections: result.totalDetections,
    frameCount: result.frameCount,
    frameResults,
    // Without the per-frame lines of either engine.
    lines: lines.filter((l) => !/^(\\[[0-9:.]+\\] )?frame \\d+/.test(l)),
    lastProgress: progress.slice(-2),
    balls,
  };
}`;

/** The one "[COVERAGE]" line: every sample of the 18 s grid (270) from that source. */
function expectCoverage(run: PipelineRun, source: RegExp) {
  const lines = run.lines.filter((l) => l.startsWith("[COVERAGE]"));
  expect(lines).toHaveLength(1);
  const m = /^\[COVERAGE\] frames 0-269: (.+), 270 frames, (\d+) with detections$/.exec(lines[0]);
  expect(m, lines[0]).not.toBeNull();
  expect(m![1]).toMatch(source);
  // 8 s of play at 15 samples a second.
  expect(Math.abs(Number(m![2]) - 120), lines[0]).toBeLessThanOrEqual(3);
}

/** Each rally lies in its own interval, which starts and ends within the classifier's margins. */
function expectRalliesCovered(run: PipelineRun, video: RallyVideo) {
  expect(run.intervals, run.lines.join("\n")).toHaveLength(video.rallies.length);
  video.rallies.forEach(([start, end], i) => {
    const interval = run.intervals[i];
    expect(interval.start).toBeGreaterThanOrEqual(start - 1.6 - 1e-6);
    expect(interval.start).toBeLessThanOrEqual(start + 0.5);
    expect(interval.end).toBeGreaterThanOrEqual(end - 0.5);
    expect(interval.end).toBeLessThanOrEqual(end + 2 + 1e-6);
  });
}

/** The first start's engine test would end with a record, and the engine choice would follow
 *  it; an analysis that comes first calls it off, so the choice stays "no engine test yet". */
function callOffEngineTest(app: { evaluate<T>(fn: string, ...args: unknown[]): Promise<T> }) {
  return app.evaluate<void>("() => window.__velmoraClient.engineStore.stopTestForAnalysis()");
}

function analyse(app: { evaluate<T>(fn: string, ...args: unknown[]): Promise<T> }, video: RallyVideo) {
  return app.evaluate<PipelineRun>(RUN_PIPELINE, { path: video.file, table: video.table });
}

test.describe("the analysis pipeline in the window", () => {
  test.setTimeout(300_000);

  test("runs the native engine over a synthetic match and finds each rally", async ({ app, home }) => {
    await callOffEngineTest(app);
    const video = rallyVideo(home.dir);
    const run = await analyse(app, video);
    expect(run.lines).toEqual(
      expect.arrayContaining([
        "=== Ball Tracking Analysis (Native) ===",
        "[ENGINE] selected: native (no engine test yet)",
        "Video: 30.00 fps, 270 frames (640x360)",
        "Loaded play area: 4 points",
      ]),
    );
    expect(run.lines.filter((l) => l.startsWith("[ENGINE] native engine ("))).toEqual([expect.stringMatching(/^\[ENGINE\] native engine \(linux/)]);
    expectCoverage(run, /^native engine$/);
    expect(run.lines).not.toContain("ONNX model loaded");
    expect(run.frameResults).toBe(run.frameCount);
    expect(run.frameCount).toBe(270);
    expect(run.lastProgress).toEqual([
      [100, "intervals"],
      [100, "done"],
    ]);
    expectRalliesCovered(run, video);
  });

  test("analyses a video stored turned as it is shown: the same ball places and intervals as upright", async ({ app, home }) => {
    await callOffEngineTest(app);
    const rallies: [number, number][] = [[1.5, 4.5]];
    const upright = await analyse(app, rallyVideo(home.dir, "upright.mp4", 7, rallies, null, true));
    expect(upright.lines).toContain("=== Ball Tracking Analysis (Native) ===");
    expect(upright.intervals).toHaveLength(1);
    expect(upright.balls.filter((b) => b.hasBall).length).toBeGreaterThan(30);
    for (const turn of ["90", "180", "270"] as const) {
      const turned = await analyse(app, rallyVideo(home.dir, `turned-${turn}.mp4`, 7, rallies, turn, true));
      expect(turned.lines, `tag ${turn}`).toContain("Video: 30.00 fps, 105 frames (640x360)");
      expectSameAsUpright(turned, upright, turn);
    }
  });

  test("says where a video cut at half its bytes ends, and completes it at the share it holds", async ({ app, home }) => {
    await callOffEngineTest(app);
    const video = rallyVideo(home.dir, "partita tagliata.mp4", 8, [[1, 6]]);
    truncateSync(video.file, Math.floor(statSync(video.file).size / 2));
    const run = await analyse(app, video);
    expect(run.lines).toContain("Video: 30.00 fps, 120 frames (640x360)");
    const ends = run.lines.filter((l) => l.startsWith("[ENGINE] video ends at "));
    expect(ends, run.lines.join("\n")).toHaveLength(1);
    const m = /^\[ENGINE\] video ends at ([\d.]+)s, before its declared length 8\.000s; the last analysed frame is (\d+) at ([\d.]+)s$/.exec(ends[0]);
    expect(m, ends[0]).not.toBeNull();
    const last = Number(m![2]);
    expect(run.frameCount).toBe(last + 1);
    expect(run.frameCount).toBeLessThan(100);
    const percent = Math.floor((run.frameCount / 120) * 100);
    expect(run.lastProgress.at(-1)).toEqual([percent, "done"]);
    expect(run.lines).toContain(`Video data ends early: analysed up to frame ${last} (${Number(m![3]).toFixed(2)}s) of 8.00s, ${percent}%`);
  });

  test.describe("with a native engine that cannot load its model", () => {
    // The executable with a broken model beside it: the engine reports itself available, and
    // its provider choice then fails before the first frame.
    test.use({
      binaryFor: async ({}, use) =>
        use((home) => {
          const dir = path.join(home.dir, "app");
          mkdirSync(path.join(dir, "resources", "model"), { recursive: true });
          writeFileSync(path.join(dir, "resources", "model", "velmora-rally.onnx"), "not a model");
          copyFileSync(BINARY, path.join(dir, "velmora"));
          return path.join(dir, "velmora");
        }),
    });

    test("falls back to the in-window engine from the same frame and still finds each rally", async ({ app, home }) => {
      await callOffEngineTest(app);
      const video = rallyVideo(home.dir);
      const run = await analyse(app, video);
      expect(run.lines).toContain("=== Ball Tracking Analysis (Native) ===");
      const fallback = run.lines.filter((l) => l.startsWith("[ENGINE] native engine could not start"));
      expect(fallback, run.lines.join("\n")).toEqual([
        expect.stringMatching(/^\[ENGINE\] native engine could not start \(provider: .+\); using the WebView pipeline$/),
      ]);
      expect(run.lines).toContain("ONNX model loaded");
      expect(run.lines.filter((l) => l.startsWith("Frame source: "))).toHaveLength(1);
      expectCoverage(run, /^(webcodecs|<video> seek)$/);
      expectRalliesCovered(run, video);
    });
  });
});
