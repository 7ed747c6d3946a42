import { ballVideo, expect, patternVideo, test, velvideoUrl } from "./support/engine";

// Page-side helpers, as source text: a WebGPU device, the preprocessor, and a read-back of a pass.
const GPU_HELPERS = `
  const engine = window.__velmoraEngine;
  const adapter = await navigator.gpu.requestAdapter();
  const device = await adapter.requestDevice();
  const pre = new engine.GpuPreprocessor(device);
  const usage = GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST;
  const target = device.createBuffer({ size: 3145728, usage });
  const staging = device.createBuffer({ size: 3145728, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  async function pass(geometry) {
    pre.encode(geometry, target);
    const encoder = device.createCommandEncoder();
    encoder.copyBufferToBuffer(target, 0, staging, 0, 3145728);
    device.queue.submit([encoder.finish()]);
    await staging.mapAsync(GPUMapMode.READ);
    const values = new Float32Array(staging.getMappedRange().slice(0));
    staging.unmap();
    return values;
  }
  async function bitmap(width, height, draw) {
    const canvas = new OffscreenCanvas(width, height);
    draw(canvas.getContext("2d"));
    return createImageBitmap(canvas);
  }
  /**
   * How two tensors differ, in 8-bit levels of their channel: the largest and the mean
   * difference, leaving out the rows and columns that a fractional edge of the destination cuts
   * (the canvas blends those with the grey).
   */
  function levels(a, b, g) {
    const std = [0.229, 0.224, 0.225];
    const cut = (lo, len) => [lo, lo + len].filter((e) => e % 1 !== 0).map(Math.floor);
    const rows = cut(g.dy, g.dh);
    const cols = cut(g.dx, g.dw);
    let max = 0;
    let sum = 0;
    for (let i = 0; i < a.length; i++) {
      const p = i % 262144;
      if (rows.includes(Math.floor(p / 512)) || cols.includes(p % 512)) continue;
      const d = Math.abs(a[i] - b[i]) * std[Math.floor(i / 262144)] * 255;
      sum += d;
      max = Math.max(max, d);
    }
    return { max, mean: sum / a.length };
  }
`;

/** Runs `body` (source text using the helpers above) in the page as an async function of `arg`. */
function inPage<T>(page: import("@playwright/test").Page, body: string, arg?: unknown): Promise<T> {
  return page.evaluate(([source, a]) => new Function("arg", `return (async () => {${source}})();`)(a), [GPU_HELPERS + body, arg] as const) as Promise<T>;
}

test.describe("GPU preprocessing on SwiftShader", () => {
  test("a white 1920 x 1080 frame fills rows 112-399 and leaves the letterbox bands grey", async ({ gpuPage }) => {
    const rows = await inPage<number[][]>(
      gpuPage,
      `
      pre.upload(await bitmap(1920, 1080, (c) => { c.fillStyle = "#fff"; c.fillRect(0, 0, 1920, 1080); }));
      const t = await pass(engine.fullFrameGeometry(1920, 1080));
      return [0, 111, 112, 399, 400, 511].map((r) => [0, 1, 2].map((ch) => t[ch * 262144 + r * 512 + 256]));`,
    );
    const grey = [-0.16568, -0.03992, 0.18248];
    const white = [2.24891, 2.42857, 2.64];
    const want = [grey, grey, white, white, grey, grey];
    rows.forEach((row, i) => row.forEach((v, ch) => expect(v).toBeCloseTo(want[i][ch], 4)));
  });

  test("pixel centres on the right and bottom edges of the destination are outside it", async ({ gpuPage }) => {
    // The native preprocessing's case: a 2 x 2 frame placed at (10.5, 20.5), 100 x 100.
    const got = await inPage<{ r: number; c: number; v: number }[]>(
      gpuPage,
      `
      pre.upload(await bitmap(2, 2, (c) => { c.fillStyle = "rgb(200, 200, 200)"; c.fillRect(0, 0, 2, 2); }));
      const t = await pass({ sx: 0, sy: 0, sw: 2, sh: 2, dx: 10.5, dy: 20.5, dw: 100, dh: 100 });
      return arg.map(([r, c]) => ({ r, c, v: t[r * 512 + c] }));`,
      [
        [20, 10],
        [20, 9],
        [19, 10],
        [119, 109],
        [20, 110],
        [120, 10],
        [60, 60],
      ],
    );
    const image = (200 / 255 - 0.485) / 0.229;
    const pad = (114 / 255 - 0.485) / 0.229;
    const inside = ["20,10", "119,109", "60,60"];
    for (const { r, c, v } of got) expect(v, `${r},${c}`).toBeCloseTo(inside.includes(`${r},${c}`) ? image : pad, 5);
  });

  test("bilinear values of a 2 x 2 frame match the native preprocessing within one level", async ({ gpuPage }) => {
    // R of pixel (x, y): (0,0) 0, (1,0) 100, (0,1) 200, (1,1) 50; the native engine's table.
    const cases = [
      [255, 255, 87],
      [0, 0, 0],
      [0, 511, 100],
      [511, 0, 200],
      [511, 511, 50],
      [255, 511, 75],
      [0, 255, 50],
      [255, 0, 100],
    ];
    const got = await inPage<number[]>(
      gpuPage,
      `
      const b = await bitmap(2, 2, (c) => {
        const img = c.createImageData(2, 2);
        [[0, 7, 250], [100, 7, 250], [200, 7, 250], [50, 7, 250]].forEach(([r, g, b], i) => img.data.set([r, g, b, 255], i * 4));
        c.putImageData(img, 0, 0);
      });
      pre.upload(b);
      const t = await pass({ sx: 0, sy: 0, sw: 2, sh: 2, dx: 0, dy: 0, dw: 512, dh: 512 });
      return arg.map(([r, c]) => Math.round((t[r * 512 + c] * 0.229 + 0.485) * 255));`,
      cases,
    );
    got.forEach((level, i) => expect(Math.abs(level - cases[i][2]), `canvas pixel ${cases[i][0]},${cases[i][1]}`).toBeLessThanOrEqual(1));
  });

  test("the shader's tensor equals the canvas path's on real decoded frames", async ({ gpuPage, servers }) => {
    const ball = velvideoUrl(ballVideo(servers.fixtureDir));
    const square = velvideoUrl(patternVideo(servers.fixtureDir, "pattern-512.mp4", { size: "512x512", seconds: 1 }));
    const differences = await inPage<Record<string, { max: number; mean: number }>>(
      gpuPage,
      `
      const canvas = new engine.CanvasPreprocessor();
      async function frameAt(url, t) {
        const source = await engine.openDecodeSource({ kind: "url", url });
        for await (const item of source.frames(t, 0, 30, t + 0.01)) return item.frame;
      }
      const out = {};
      const ball = await frameAt(arg.ball, 1);
      pre.upload(ball);
      const area = [{ x: 100, y: 250 }, { x: 540, y: 250 }, { x: 540, y: 350 }, { x: 100, y: 350 }];
      for (const plan of engine.planPasses(engine.frameGeometry(ball), { areaPolygon: area, cropOnlyWithRoi: false })) {
        out["ball " + plan.pass] = levels(await pass(plan.geometry), canvas.letterbox(ball, plan.geometry), plan.geometry);
      }
      ball.close();
      const square = await frameAt(arg.square, 0.5);
      pre.upload(square);
      const full = engine.fullFrameGeometry(512, 512);
      out["test pattern at 1:1"] = levels(await pass(full), canvas.letterbox(square, full), full);
      square.close();
      return out;`,
      { ball, square },
    );
    expect(differences["test pattern at 1:1"].max, "at 1:1, float rounding only").toBeLessThan(1e-3);
    // Scaled, the two filters part at a few edge pixels of the ball, by a hundredth of a level on average.
    expect(differences["ball full"].mean).toBeLessThan(0.01);
    expect(differences["ball crop"].mean).toBeLessThan(0.01);
  });

  test("the texture is remade only when the frame size changes; encoding needs an upload", async ({ gpuPage }) => {
    const result = await inPage<{ error: string; textures: number[] }>(
      gpuPage,
      `
      let error = "";
      try { pre.encode(engine.fullFrameGeometry(64, 36), target); } catch (e) { error = e.message; }
      let made = 0;
      const create = device.createTexture.bind(device);
      device.createTexture = (d) => { made += 1; return create(d); };
      const textures = [];
      for (const [w, h] of [[64, 36], [64, 36], [32, 32], [32, 32], [64, 36]]) {
        pre.upload(await bitmap(w, h, (c) => c.fillRect(0, 0, w, h)));
        textures.push(made);
      }
      return { error, textures };`,
    );
    expect(result.error).toBe("GpuPreprocessor: no frame uploaded");
    expect(result.textures).toEqual([1, 1, 2, 2, 3]);
  });
});
