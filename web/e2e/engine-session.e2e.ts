import type { Page } from "@playwright/test";

import { ballVideo, expect, openEnginePage, test, velvideoUrl } from "./support/engine";

interface Found {
  t: number;
  full: { cx: number; cy: number }[];
  crop: { cx: number; cy: number }[];
}

interface Analysis {
  logs: string[];
  mode: string;
  found: Found[];
  /** Outputs of passes held in pooled inputs equal those inferred at once. */
  heldSame: boolean;
  made: number;
}

/** Loads the stand-in model with `preprocess`, then runs full and crop passes on frames of the ball video. */
async function analyse(page: Page, url: string, preprocess: string): Promise<Analysis> {
  return page.evaluate(
    async ({ url, preprocess }) => {
      const engine = window.__velmoraEngine!;
      const loaded = await engine.ModelSession.load("/model/velmora-rally.onnx", preprocess, engine.ortSetup);
      if (!loaded.ok) throw new Error(loaded.error);
      const session = loaded.session;
      const area = [
        { x: 40, y: 280 },
        { x: 600, y: 280 },
        { x: 600, y: 360 },
        { x: 40, y: 360 },
      ];
      const found: Found[] = [];
      const held: { input: ReturnType<typeof session.acquirePrepared>; at: string }[] = [];
      const atOnce: string[] = [];
      const source = await engine.openDecodeSource({ kind: "url", url });
      for await (const { frame, timestamp } of source.frames(0.5, 0, 2, 2)) {
        const fg = engine.frameGeometry(frame);
        const plans = engine.planPasses(fg, { areaPolygon: area, cropOnlyWithRoi: false });
        session.upload(frame);
        const entry: Found = { t: timestamp, full: [], crop: [] };
        for (const plan of plans) {
          const input = session.preparePass(frame, plan);
          const { detections } = await engine.runPass(session, plan, fg, input);
          entry[plan.pass] = detections.map(({ cx, cy }) => ({ cx, cy }));
          atOnce.push(JSON.stringify(await session.runSession(session.preparePass(frame, plan))));
          const keep = session.acquirePrepared();
          session.preparePass(frame, plan, keep);
          held.push({ input: keep, at: "" });
        }
        found.push(entry);
        frame.close();
      }
      // Inferred only now, after every later frame went through the session input.
      for (const h of held) {
        h.at = JSON.stringify(await session.runSession(session.loadPrepared(h.input)));
        session.releasePrepared(h.input);
      }
      return {
        logs: loaded.logs,
        mode: session.mode,
        found,
        heldSame: held.every((h, i) => h.at === atOnce[i]),
        made: session.preparedMade,
      };
    },
    { url, preprocess },
  );
}

/** The disc of the ball video: x = 80 + 120 t frame pixels at y = 180; the 640 x 360 frame sits at y 140 in the 640 canvas. */
function expectBall(found: Found[]) {
  expect(found.map((f) => f.t)).toEqual([0.5, 1, 1.5]);
  for (const { t, full, crop } of found) {
    const x = 80 + 120 * t;
    const near = (d: { cx: number; cy: number }) => Math.hypot(d.cx - x, d.cy - 320) <= 3;
    const ball = full.find(near);
    expect(ball, `the full pass finds the ball at ${t} s`).toBeDefined();
    expect(
      crop.some((d) => Math.abs(d.cx - ball!.cx) <= 1 && Math.abs(d.cy - ball!.cy) <= 1),
      `the crop pass maps it within a pixel of the full pass at ${t} s`,
    ).toBe(true);
  }
}

test.describe("model sessions", () => {
  test("in gpu mode on SwiftShader the stand-in model finds the ball in decoded frames", async ({ gpuPage, servers }) => {
    test.setTimeout(90_000);
    const result = await analyse(gpuPage, velvideoUrl(ballVideo(servers.fixtureDir)), "gpu");
    expect(result.mode).toBe("gpu-input");
    expect(result.logs.at(-1)).toBe("Inference session: mode=gpu-input, preprocessing=gpu");
    expectBall(result.found);
    expect(result.heldSame, "held GPU inputs infer as at once").toBe(true);
    expect(result.made, "one pooled buffer per pass held at once").toBe(6);
  });

  test("without WebGPU a gpu load falls back to canvas preprocessing and still finds the ball", async ({ page, servers }) => {
    test.setTimeout(90_000);
    await openEnginePage(page, servers.app.url);
    const result = await analyse(page, velvideoUrl(ballVideo(servers.fixtureDir)), "gpu");
    expect(result.mode).toBe("cpu");
    expect(result.logs[0]).toMatch(/^GPU-resident input unavailable, using canvas preprocessing: .+/);
    expect(result.logs.at(-1)).toBe("Inference session: mode=cpu, preprocessing=canvas");
    expectBall(result.found);
    expect(result.heldSame, "held CPU inputs infer as at once").toBe(true);
  });

  test("a model that cannot be fetched fails the load with the runtime's text and the gathered lines", async ({ page, servers }) => {
    await openEnginePage(page, servers.app.url);
    const result = await page.evaluate(async () => {
      const engine = window.__velmoraEngine!;
      const r = await engine.ModelSession.load("/model/missing.onnx", "canvas", engine.ortSetup);
      return { ok: r.ok, error: r.ok ? "" : r.error, logs: r.logs };
    });
    expect(result.ok).toBe(false);
    expect(result.error).toMatch(
      /^Failed to create the inference session for the bundled ball model\. This model \(RF-DETR, FP16 weights\) requires a WebGPU-capable runtime: the WASM CPU execution provider cannot execute its FP16 weights\. Underlying error: .+/,
    );
    expect(Array.isArray(result.logs)).toBe(true);
  });
});
