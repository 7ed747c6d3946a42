import { ballVideo } from "../support/engine";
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
