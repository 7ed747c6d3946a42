import { ballVideo, engineScript, ORT_MODULE } from "../support/engine";
import { expect, test } from "./support";

// The page's policy refuses WebAssembly, as the application's does: the session runs in ONNX
// Runtime's own worker, started from the runtime module on the application's origin (workers
// carry no policy), as it runs in the analysis worker.
test("the cpu session finds the ball in a frame decoded from a video the shell serves", async ({ app, home }) => {
  const file = ballVideo(home.dir);
  await app.evaluate(`async () => {
    window.__velmoraOrt = await import(${JSON.stringify(ORT_MODULE())});
    window.__velmoraOrt.env.wasm.proxy = true;
  }`);
  await app.execute(`${await engineScript("iife")}\nreturn true;`);
  const result = await app.evaluate<{ mode: string; logs: string[]; t: number; detections: { cx: number; cy: number }[] }>(
    `async (path) => {
      const engine = window.__velmoraEngine;
      const loaded = await engine.ModelSession.load("/model/velmora-rally.onnx", "gpu", engine.ortSetup);
      if (!loaded.ok) throw new Error(loaded.error + " | " + loaded.logs.join(" | "));
      const session = loaded.session;
      const source = await engine.openDecodeSource({ kind: "url", url: window.__velmoraClient.videoUrl(path) });
      for await (const { frame, timestamp } of source.frames(1, 30, 15, 1.05)) {
        const fg = engine.frameGeometry(frame);
        const [plan] = engine.planPasses(fg, { areaPolygon: null, cropOnlyWithRoi: false });
        session.upload(frame);
        const { detections } = await engine.runPass(session, plan, fg, session.preparePass(frame, plan));
        frame.close();
        return { mode: session.mode, logs: loaded.logs, t: timestamp, detections };
      }
      throw new Error("no frame");
    }`,
    file,
  );
  expect(result.mode).toBe("cpu");
  expect(result.logs[0]).toMatch(/^GPU-resident input unavailable, using canvas preprocessing: /);
  expect(result.logs.at(-1)).toBe("Inference session: mode=cpu, preprocessing=canvas");
  expect(result.t).toBe(1);
  // The disc is at frame pixel (200, 180): (200, 320) in the 640 canvas.
  expect(
    result.detections.some((d) => Math.hypot(d.cx - 200, d.cy - 320) <= 3),
    JSON.stringify(result.detections),
  ).toBe(true);
});
