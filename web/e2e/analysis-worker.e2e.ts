// The in-window engine end to end in chromium: the application's own worker bundle, the stand-in
// model and ffmpeg-made videos read from the range server.
import { runOptions } from "../test-support/analysis/run-options";
import { ballVideo, velvideoUrl } from "./support/engine";
import { BALL_Y, ballAwayVideo, ballX, identityModel, noiseVideo } from "./support/engine-fixtures";
import { BALL_AWAY_IDLE, RUN_VIDEO, type RunRequest, type RunSummary, ballAwayKinds, frameKinds } from "./support/engine-runs";
import { installMockBridge } from "./support/mock-bridge";
import { expect, openApp, test } from "./support/test";

const MODEL = "/model/velmora-rally.onnx";

// Just short of 2 s: accumulated grid steps may fall a hair below a round end time.
const OPTIONS = runOptions({ durationSec: 1.95 });

/** The 640 x 360 frame's letterbox in the 640 canvas: scale 1, 140 rows of padding above. */
const CANVAS_Y = BALL_Y + 140;

test.beforeEach(async ({ page }) => {
  await installMockBridge(page);
  await openApp(page);
});

const run = (page: import("@playwright/test").Page, req: RunRequest) => page.evaluate<RunSummary>(`(${RUN_VIDEO})(${JSON.stringify(req)})`);

test("a run over the worker's own decoded frames gives every grid frame in order, with timings, previews and logs", async ({ page, servers }) => {
  const path = ballVideo(servers.fixtureDir);
  const r = await run(page, { model: MODEL, path, options: OPTIONS });
  expect(r.error).toBeNull();
  expect(r.start).toMatchObject({ mode: "webcodecs", info: { width: 640, height: 360, codec: expect.stringMatching(/^avc1\./) } });
  expect(r.frames.map((f) => f.frameIdx)).toEqual([...Array(30).keys()]);
  for (const f of r.frames) {
    const t = f.frameIdx / 15;
    expect(f.timestamp).toBeCloseTo(t, 9);
    expect(f.detections, `frame ${f.frameIdx}`).toHaveLength(1);
    const [d] = f.detections;
    expect(d.pass).toBe("full");
    expect(d.conf).toBeGreaterThan(0.9);
    expect(Math.abs(d.cx - ballX(t, 120)), `frame ${f.frameIdx} at x ${d.cx}`).toBeLessThanOrEqual(6);
    expect(Math.abs(d.cy - CANVAS_Y)).toBeLessThanOrEqual(2);
    expect(Object.keys(f.timings).sort()).toEqual(["decFull", "frameWait", "preFull", "runFull", ...(f.frameIdx % 15 === 0 ? ["preview"] : [])].sort());
    expect(f.log).toMatch(new RegExp(`^\\[00:00:0\\d\\.\\d\\] frame ${f.frameIdx}: 1 det, 0\\.9\\d\\d@\\(\\d+,\\d+\\)/full \\[full \\d+\\.\\dms\\]$`));
    if (f.frameIdx % 15 === 0) expect(f.preview).toMatchObject({ type: "image/jpeg", jpeg: true });
    else expect(f.preview).toBeNull();
  }
  expect(r.logs).toContain("[PASSES] full (no ROI crop)");
  expect(r.logs).toContain("Inference session: mode=cpu, preprocessing=canvas");
  expect(r.logs.at(-1)).toBe("[INFERENCE] 30 inferences for 30 sampled frames (1.00 per frame), skipped 0, backfilled 0");
});

test("idle sampling skips and backfills in frame order while the ball is away", async ({ page, servers }) => {
  const path = ballAwayVideo(servers.fixtureDir);
  const options = { ...OPTIONS, ...BALL_AWAY_IDLE };
  const r = await run(page, { model: MODEL, path, options });
  expect(r.error).toBeNull();
  expect(frameKinds(r.frames)).toEqual(ballAwayKinds());
  const idle = "[IDLE] sampling on: window 0.50s, stride 4";
  expect(r.logs.indexOf(idle)).toBeGreaterThanOrEqual(0);
  expect(r.logs.indexOf(idle)).toBeLessThan(r.logs.indexOf("[PASSES] full (no ROI crop)"));
  expect(r.logs.at(-1)).toBe("[INFERENCE] 48 inferences for 60 sampled frames (0.80 per frame), skipped 12, backfilled 3");
});

test("push mode: a forced seek source analyses the frames pushed to it and ends after the push ends", async ({ page }) => {
  const r = await page.evaluate(
    async ({ model, options }) => {
      const runner = new window.__velmoraClient!.ONNXRunner();
      const logs: string[] = [];
      runner.setLogCallback((lines) => logs.push(...lines));
      await runner.load(model, "canvas");
      const start = await runner.startRun({ ...options, frameSource: "seek" } as never, { kind: "url", url: "http://velvideo.localhost/none.mp4" });
      const frames = [];
      for (let i = 0; i < 3; i++) {
        const canvas = new OffscreenCanvas(1280, 720);
        const ctx = canvas.getContext("2d")!;
        ctx.fillStyle = "black";
        ctx.fillRect(0, 0, 1280, 720);
        ctx.fillStyle = "white";
        ctx.beginPath();
        ctx.arc(400 + 100 * i, 200, 12, 0, 2 * Math.PI);
        ctx.fill();
        const bitmap = await createImageBitmap(canvas);
        runner.pushFrame(bitmap, 30 + i, 2 + i / 15, 7);
        const f = await runner.nextResult();
        frames.push({
          frameIdx: f!.frameIdx,
          timestamp: f!.timestamp,
          wait: f!.timings.frameWait,
          dets: f!.detections.map((d) => [d.cx, d.cy]),
          closed: bitmap.width === 0,
        });
      }
      runner.endPush();
      const end = await runner.nextResult();
      runner.terminate();
      return { start, frames, end, logs };
    },
    { model: MODEL, options: OPTIONS },
  );
  expect(r.start).toEqual({ mode: "seek", reason: "seek source forced by configuration" });
  // 1280 x 720 into the 640 canvas: scale 0.5, 140 rows of padding.
  expect(r.frames).toEqual(
    [0, 1, 2].map((i) => ({
      frameIdx: 30 + i,
      timestamp: 2 + i / 15,
      wait: 7,
      dets: [[expect.closeTo(200 + 50 * i, -0.5), expect.closeTo(240, -0.5)]],
      closed: true,
    })),
  );
  expect(r.end).toBeNull();
  expect(r.logs.at(-1)).toBe("[INFERENCE] 3 inferences for 3 sampled frames (1.00 per frame), skipped 0, backfilled 0");
});

test("a stopped run sends nothing more and never ends", async ({ page, servers }) => {
  const path = ballVideo(servers.fixtureDir, "ball-5s.mp4", { seconds: 5, speed: 100 });
  const r = await run(page, { model: MODEL, path, options: { ...OPTIONS, durationSec: 5, drawPreview: false }, stopAfter: 3 });
  expect(r.error).toBeNull();
  // Only what was already on its way: well short of the run's 75 frames.
  expect(r.frames.length).toBeLessThan(20);
  expect(r.receivedAfterStop).toBeLessThanOrEqual(8);
  expect(r.logs.some((l) => l.startsWith("[INFERENCE]"))).toBe(false);
});

test("a video that cannot be decoded ends the run with the decoder's error", async ({ page, servers }) => {
  const path = noiseVideo(servers.fixtureDir, "noise.mp4");
  const r = await run(page, { model: MODEL, path, options: OPTIONS });
  expect(r.start.mode).toBe("webcodecs");
  expect(r.frames).toEqual([]);
  expect(r.error).toMatch(/^Decoder error\./);
  expect(r.logs.some((l) => l.startsWith("[INFERENCE]"))).toBe(false);
});

test("a model without the detector's outputs ends the run with the decoding error", async ({ page, servers }) => {
  const video = ballVideo(servers.fixtureDir);
  const model = velvideoUrl(identityModel(servers.fixtureDir));
  const r = await run(page, { model, path: video, options: OPTIONS });
  expect(r.frames).toEqual([]);
  expect(r.error).toMatch(
    /^Unexpected model outputs: expected logits \[numQueries, W\] and boxes \[numQueries, 4\] \(optionally with a leading batch-1 axis\) @ \S/,
  );
});

test("a file that is no video falls back to pushed frames with the source's reason", async ({ page, servers }) => {
  const r = await run(page, { model: MODEL, path: `${servers.fixtureDir}/missing.mp4`, options: OPTIONS });
  expect(r.start).toEqual({ mode: "seek", reason: "source error: Range request failed (404) for bytes 0-15" });
});

test("a worker script that fails to load settles load and a pending start", async ({ page }) => {
  const r = await page.evaluate(async () => {
    const { ONNXRunner } = window.__velmoraClient!;
    // The static server answers an unknown path with the start page, which is no script.
    const runner = new ONNXRunner(() => new Worker("/no-such-worker.js", { type: "module" }));
    const load = runner.load("/model/velmora-rally.onnx", "canvas").then(
      () => "loaded",
      (e: Error) => e.message,
    );
    const start = runner.startRun({} as never, { kind: "url", url: "http://velvideo.localhost/x.mp4" });
    const next = runner.nextResult().then(
      () => "result",
      (e: Error) => e.message,
    );
    const loaded = await load;
    const after = await runner.startRun({} as never, { kind: "url", url: "x" }).then(
      () => "started",
      (e: Error) => e.message,
    );
    return { load: loaded, start: await start, next: await next, after };
  });
  expect(r.load).toMatch(/^Worker error: /);
  expect(r.start).toEqual({ mode: "seek", reason: r.load });
  expect(r.next).toBe(r.load);
  expect(r.after).toBe("ONNX model not loaded. Call load() first.");
});

test("the benchmark scores the synthetic frame as the native engine does", async ({ page }) => {
  const r = await page.evaluate(async (model) => {
    const runner = new window.__velmoraClient!.ONNXRunner();
    await runner.load(model, "canvas");
    const b = await runner.benchmark(4);
    runner.terminate();
    return b;
  }, MODEL);
  expect(r.sessionMode).toBe("cpu");
  expect(r.ms).toHaveLength(4);
  expect(r.scores).toHaveLength(300);
  // The stand-in's queries on the benchmark frame, as the native CPU reference scores them: the
  // disc's object query, its three decoys, then the strongest background query.
  expect(r.scores[0]).toBeCloseTo(0.934664, 4);
  expect(r.scores[9]).toBeCloseTo(0.921336, 4);
  expect(r.scores[10]).toBeCloseTo(0.913776, 4);
  expect(r.scores[8]).toBeCloseTo(0.896659, 4);
  expect(r.scores[1]).toBeLessThan(0.001);
  expect(r.scores[11]).toBeCloseTo(0.047426, 4);
});
