// The generated detection model that the export ships runs whole on ONNX Runtime Web's WASM and
// WebGPU back ends (WebGPU with no fallback to the CPU allowed) and finds each bright disc there.
import { readFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import { test } from "./support/engine";
import { OUT_DIR, WEB_DIR } from "./support/paths";
import { expect } from "./support/test";

const ORT_DIST = path.join(WEB_DIR, "node_modules", "onnxruntime-web", "dist");
const CHECK = "/stand-in-model-check";

interface Disc {
  cx: number;
  cy: number;
  radius: number;
  level: number;
}

interface Query {
  logit: number;
  box: number[]; // cx, cy, w, h in pixels of the 512 canvas
}

// In the page: one inference of a frame of grey 70 with the discs, as the preprocessing would
// normalise it; the first 11 queries (objects and decoys) and how many queries score 0.5 or more.
async function infer(page: Page, backend: string, discs: Disc[]): Promise<{ queries: Query[]; above: number }> {
  return page.evaluate(
    async ({ backend, discs, check }) => {
      const ort = await import(`${check}/ort/ort.webgpu.min.mjs`);
      ort.env.wasm.numThreads = 1;
      const session = await ort.InferenceSession.create("/model/velmora-rally.onnx", {
        executionProviders: [backend],
        extra: { session: { disable_cpu_ep_fallback: backend === "webgpu" ? "1" : "0" } },
      });
      const mean = [0.485, 0.456, 0.406];
      const std = [0.229, 0.224, 0.225];
      const frame = new Float32Array(3 * 512 * 512);
      for (let y = 0; y < 512; y++)
        for (let x = 0; x < 512; x++) {
          let v = 70;
          for (const d of discs) if ((x - d.cx) ** 2 + (y - d.cy) ** 2 <= d.radius ** 2) v = d.level;
          for (let c = 0; c < 3; c++) frame[c * 262144 + y * 512 + x] = (Math.fround(v / 255) - mean[c]) / std[c];
        }
      const out = await session.run({ input: new ort.Tensor("float32", frame, [1, 3, 512, 512]) });
      const labels = out.labels.data as Float32Array;
      const dets = out.dets.data as Float32Array;
      const queries = [];
      for (let q = 0; q < 11; q++) queries.push({ logit: labels[q * 2], box: Array.from(dets.slice(q * 4, q * 4 + 4), (v) => v * 512) });
      let above = 0;
      for (let q = 0; q < 300; q++) if (labels[q * 2] >= 0) above++;
      await session.release();
      return { queries, above };
    },
    { backend, discs, check: CHECK },
  );
}

/** A blank page on the application's origin that can import ONNX Runtime Web's modules. */
async function openCheckPage(page: Page, appUrl: string): Promise<void> {
  await page.route(`${appUrl}${CHECK}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(CHECK.length + 1);
    if (name === "index.html") return route.fulfill({ contentType: "text/html", body: "<!doctype html><title>check</title>" });
    const file = path.join(ORT_DIST, path.basename(name));
    const type = file.endsWith(".wasm") ? "application/wasm" : "text/javascript";
    return route.fulfill({ contentType: type, body: readFileSync(file) });
  });
  await page.goto(`${appUrl}${CHECK}/index.html`);
}

async function expectEachDiscOnItsOwn(page: Page, backend: string): Promise<void> {
  expect(readFileSync(path.join(OUT_DIR, "model", "velmora-rally.onnx")).length).toBeGreaterThan(0);
  // A disc of 230 at (100, 200) and a brighter one of 255 at (400, 300): the brighter first, each
  // at its centre; then the decoys of the first object.
  const two = await infer(page, backend, [
    { cx: 100, cy: 200, radius: 6, level: 230 },
    { cx: 400, cy: 300, radius: 6, level: 255 },
  ]);
  expect(two.above).toBe(2 + 3);
  const [first, second] = two.queries;
  expect(first.box[0]).toBeCloseTo(400.5, 2);
  expect(first.box[1]).toBeCloseTo(300.5, 2);
  expect(second.box[0]).toBeCloseTo(100.5, 2);
  expect(second.box[1]).toBeCloseTo(200.5, 2);
  expect(first.logit).toBeGreaterThan(second.logit);
  expect(second.logit).toBeGreaterThan(0);
  expect(two.queries[2].logit).toBe(-8);
  expect(two.queries[8].box[0]).toBeCloseTo(401.5, 2); // the shifted twin of the first

  const none = await infer(page, backend, []);
  expect(none.above).toBe(0);
}

test.describe("the stand-in model", () => {
  test("finds each disc on its own with the wasm back end", async ({ page, servers }) => {
    await openCheckPage(page, servers.app.url);
    await expectEachDiscOnItsOwn(page, "wasm");
  });

  test("runs whole on the webgpu back end and finds each disc there", async ({ gpuBrowser, servers }) => {
    const context = await gpuBrowser.newContext();
    try {
      const page = await context.newPage();
      await openCheckPage(page, servers.app.url);
      await expectEachDiscOnItsOwn(page, "webgpu");
    } finally {
      await context.close();
    }
  });
});
