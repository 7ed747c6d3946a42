import { ballAndSpotVideo, ballVideo, type Turn } from "../support/engine";
import { BALL_Y, ballX } from "../support/engine-fixtures";
import { runOptions } from "../../test-support/analysis/run-options";
import { RUN_VIDEO, type RunSummary } from "../support/engine-runs";
import { expect, test } from "./support";

test("the in-window engine analyses a video served by the shell's proxy, in canvas mode, finding the ball", async ({ app, home }) => {
  const path = ballVideo(home.dir, "partita con palla.mp4", { seconds: 5, speed: 100 });
  const options = runOptions({ durationSec: 4.99 });

  const r = await app.evaluate<RunSummary>(RUN_VIDEO, { model: "/model/velmora-rally.onnx", path, options });
  expect(r.error).toBeNull();
  expect(r.logs).toContain("Inference session: mode=cpu, preprocessing=canvas");
  expect(r.start).toMatchObject({ mode: "webcodecs", info: { width: 640, height: 360 } });
  expect(r.frames.map((f) => f.frameIdx)).toEqual([...Array(75).keys()]);
  for (const f of r.frames) {
    const t = f.frameIdx / 15;
    expect(f.detections, `frame ${f.frameIdx}`).toHaveLength(1);
    expect(f.detections[0].conf).toBeGreaterThan(0.9);
    expect(Math.abs(f.detections[0].cx - ballX(t, 100)), `frame ${f.frameIdx}`).toBeLessThanOrEqual(6);
    expect(Math.abs(f.detections[0].cy - (BALL_Y + 140))).toBeLessThanOrEqual(2);
  }
  expect(r.frames.filter((f) => f.preview?.jpeg).map((f) => f.frameIdx)).toEqual([0, 15, 30, 45, 60]);
  expect(r.logs.at(-1)).toBe("[INFERENCE] 75 inferences for 75 sampled frames (1.00 per frame), skipped 0, backfilled 0");
});

test("the in-window engine analyses a video stored turned as it is shown, the same detections as upright", async ({ app, home }) => {
  const options = runOptions({ durationSec: 2 });
  const analyse = (path: string) => app.evaluate<RunSummary>(RUN_VIDEO, { model: "/model/velmora-rally.onnx", path, options });
  const upright = await analyse(ballAndSpotVideo(home.dir, null));
  expect(upright.error).toBeNull();
  expect(upright.frames).toHaveLength(30);
  expect(upright.frames.every((f) => f.detections.length === 2)).toBe(true);
  for (const turn of ["90", "180", "270"] as Turn[]) {
    const turned = await analyse(ballAndSpotVideo(home.dir, turn));
    expect(turned.error, `tag ${turn}`).toBeNull();
    expect(turned.start).toMatchObject({ mode: "webcodecs", info: { width: 640, height: 360 } });
    expect(turned.frames.map((f) => f.timestamp)).toEqual(upright.frames.map((f) => f.timestamp));
    turned.frames.forEach((f, i) => {
      const want = upright.frames[i].detections;
      expect(f.detections, `tag ${turn}, frame ${i}`).toHaveLength(want.length);
      for (const w of want)
        expect(
          f.detections.some((d) => Math.abs(d.cx - w.cx) <= 1 && Math.abs(d.cy - w.cy) <= 1),
          `tag ${turn}, frame ${i}: ${JSON.stringify(w)} in ${JSON.stringify(f.detections)}`,
        ).toBe(true);
    });
  }
});
