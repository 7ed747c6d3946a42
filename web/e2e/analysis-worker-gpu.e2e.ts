// The in-window engine's worker in "gpu-input" mode (WebGPU on SwiftShader): one upload per
// frame for both passes, held passes kept in pooled GPU buffers and copied back in for backfill.
import { runOptions } from "../test-support/analysis/run-options";
import { ballAwayVideo } from "./support/engine-fixtures";
import { BALL_AWAY_IDLE, RUN_VIDEO, type RunSummary, ballAwayKinds, frameKinds } from "./support/engine-runs";
import { expect, test } from "./support/engine";
import { installMockBridge } from "./support/mock-bridge";
import { openApp } from "./support/test";

test("a run with a play-area crop and idle sampling in gpu-input mode", async ({ gpuBrowser, servers }) => {
  const context = await gpuBrowser.newContext({ baseURL: servers.app.url });
  const page = await context.newPage();
  await installMockBridge(page);
  await openApp(page);
  const area = [
    { x: 40, y: 280 },
    { x: 600, y: 280 },
    { x: 600, y: 360 },
    { x: 40, y: 360 },
  ];
  const options = runOptions({ ...BALL_AWAY_IDLE, areaPolygon: area });
  const path = ballAwayVideo(servers.fixtureDir);
  const r = await page.evaluate<RunSummary>(`(${RUN_VIDEO})(${JSON.stringify({ model: "/model/velmora-rally.onnx", preprocess: "gpu", path, options })})`);
  await context.close();
  expect(r.error).toBeNull();
  expect(r.logs).toContain("Inference session: mode=gpu-input, preprocessing=gpu");
  expect(frameKinds(r.frames)).toEqual(ballAwayKinds());
  for (const f of r.frames.filter((f) => f.detections.length > 0)) {
    // The ball in both passes, at the same place.
    expect(f.detections.map((d) => d.pass).sort(), `frame ${f.frameIdx}`).toEqual(["crop", "full"]);
    const [a, b] = f.detections;
    expect(Math.abs(a.cx - b.cx) + Math.abs(a.cy - b.cy), `frame ${f.frameIdx}`).toBeLessThanOrEqual(4);
  }
  expect(r.logs.find((l) => l.startsWith("[PASSES]"))).toMatch(/^\[PASSES\] full\+crop; ROI crop \d+x\d+px at/);
  expect(r.logs.at(-1)).toBe("[INFERENCE] 96 inferences for 60 sampled frames (1.60 per frame), skipped 12, backfilled 3");
});
