// Browser tests of the in-window engine: a blank page on the application's origin (so the model
// and ONNX Runtime's WebAssembly file load from the export) holding the engine's modules, a
// chromium with WebGPU on SwiftShader, and the ffmpeg-made videos the engine reads.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

import type { Browser, Page } from "@playwright/test";
import { rolldown } from "rolldown";

import { publishedAsset, WEB_DIR } from "./paths";
import { CHROMIUM, chromiumArgs, test as base } from "./test";

/** WebGPU on SwiftShader: FP32 models only, and no VideoFrame as an external image. */
export const WEBGPU_ARGS = ["--enable-unsafe-webgpu", "--use-webgpu-adapter=swiftshader", "--enable-features=Vulkan"];

const bundles = new Map<string, Promise<string>>();
const ORT = "onnxruntime-web/webgpu";

/** ONNX Runtime Web's module as the web build publishes it on the application's origin. */
export const ORT_MODULE = () => publishedAsset("ort.webgpu.bundle.min", ".mjs");

/**
 * The engine's modules as one script: an ES module for a page (with ONNX Runtime), or a classic
 * script to run as a function body (the window's WebDriver) that takes ONNX Runtime from
 * `window.__velmoraOrt`, the runtime module loaded from the application's own origin.
 */
export function engineScript(format: "esm" | "iife"): Promise<string> {
  let script = bundles.get(format);
  if (!script) {
    script = (async () => {
      const build = await rolldown({
        input: path.join(WEB_DIR, "e2e/support/engine-page.ts"),
        platform: "browser",
        resolve: { alias: { "@": path.join(WEB_DIR, "src"), "@test-support": path.join(WEB_DIR, "test-support") } },
        ...(format === "iife" ? { external: [ORT] } : {}),
      });
      const { output } = await build.generate({ format, globals: { [ORT]: "__velmoraOrt" } });
      await build.close();
      const wasm = JSON.stringify(publishedAsset("ort-wasm-simd-threaded.asyncify", ".wasm"));
      return `window.__velmoraOrtWasm = ${wasm};\n${output[0].code}`;
    })();
    bundles.set(format, script);
  }
  return script;
}

/**
 * Opens the engine page at the application's origin; answers once the modules are there. The
 * page may fetch from the video host: chromium asks before a page reaches a loopback address.
 */
export async function openEnginePage(page: Page, appUrl: string): Promise<void> {
  await page.context().grantPermissions(["local-network-access"]);
  const url = `${appUrl}/engine-test.html`;
  await page.route(url, (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>engine</title><body></body>" }));
  await page.goto(url);
  await page.addScriptTag({ type: "module", content: await engineScript("esm") });
  await page.waitForFunction(() => window.__velmoraEngine !== undefined);
}

/** The browser tests' `test` with a second chromium that has WebGPU, and its engine page. */
export const test = base.extend<{ gpuPage: Page }, { gpuBrowser: Browser }>({
  gpuBrowser: [
    async ({ playwright, servers }, use) => {
      const browser = await playwright.chromium.launch({
        executablePath: CHROMIUM,
        args: [...chromiumArgs(servers.videos.port), ...WEBGPU_ARGS],
      });
      await use(browser);
      await browser.close();
    },
    { scope: "worker" },
  ],
  gpuPage: async ({ gpuBrowser, servers }, use) => {
    const context = await gpuBrowser.newContext();
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    await openEnginePage(page, servers.app.url);
    await use(page);
    await context.close();
    if (problems.length > 0) throw new Error(problems.join("\n"));
  },
});

export { expect } from "./test";

function ffmpeg(file: string, args: string[]): string {
  if (!existsSync(file)) execFileSync("ffmpeg", ["-v", "error", "-y", ...args, file], { stdio: "inherit" });
  return file;
}

/**
 * A black 640 x 360 video at 30 fps with a bright disc of radius 8 moving along x = 80 + speed t
 * at y = 180 (by default the native engine's test clip: 2 s at 120 pixels a second), hidden while
 * `hidden` [from, to] (seconds, inclusive) holds; H.264 with two B-frames: its edit list delays
 * presentation by two frames.
 */
export function ballVideo(
  dir: string,
  name = "ball.mp4",
  opts: { seconds?: number; speed?: number; hidden?: [number, number]; faststart?: boolean } = {},
): string {
  const { seconds = 2, speed = 120, hidden, faststart = true } = opts;
  const shown = hidden ? `*not(between(T,${hidden[0]},${hidden[1]}))` : "";
  const source = `color=c=black:s=640x360:r=30:d=${seconds},format=gray,` + `geq=lum='if(lt(hypot(X-(80+${speed}*T),Y-180),8)${shown},255,16)'`;
  return ffmpeg(path.join(dir, name), [
    "-f",
    "lavfi",
    "-i",
    source,
    "-c:v",
    "libx264",
    "-bf",
    "2",
    "-g",
    "30",
    "-pix_fmt",
    "yuv420p",
    ...(faststart ? ["-movflags", "+faststart"] : []),
  ]);
}

/** The filters that store a picture so that a display tag of 90, 180 or 270 shows it upright again. */
const TURNS = { "90": "transpose=clock", "180": "hflip,vflip", "270": "transpose=cclock" } as const;
export type Turn = keyof typeof TURNS;

/**
 * A 640 x 360 picture at 30 fps, 2 s: a disc of radius 8 moving along x = 80 + 120 t at y = 180
 * and a fixed spot of radius 6 at (560, 60); upright, or stored turned with the display tag that
 * shows it upright (encoded without loss, so that both hold the same picture).
 */
export function ballAndSpotVideo(dir: string, turn: Turn | null): string {
  const source = "color=c=black:s=640x360:r=30:d=2,format=gray,geq=lum='if(lt(hypot(X-(80+120*T),Y-180),8)+lt(hypot(X-560,Y-60),6),255,16)'";
  const encode = ["-c:v", "libx264", "-qp", "0", "-g", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart"];
  if (!turn) return ffmpeg(path.join(dir, "ball-and-spot.mp4"), ["-f", "lavfi", "-i", source, ...encode]);
  const stored = ffmpeg(path.join(dir, `ball-and-spot-stored-${turn}.mp4`), ["-f", "lavfi", "-i", `${source},${TURNS[turn]}`, ...encode]);
  return ffmpeg(path.join(dir, `ball-and-spot-${turn}.mp4`), ["-i", stored, "-c", "copy", "-metadata:s:v:0", `rotate=${turn}`, "-movflags", "+faststart"]);
}

/** A 30 fps test pattern, one GOP a second, in H.264 with two B-frames or in VP9. */
export function patternVideo(dir: string, name: string, opts: { seconds?: number; size?: string; codec?: "h264" | "vp9"; faststart?: boolean } = {}): string {
  const { seconds = 2, size = "320x180", codec = "h264", faststart = true } = opts;
  const encode =
    codec === "vp9"
      ? ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-g", "30"]
      : ["-c:v", "libx264", "-bf", "2", "-g", "30", "-keyint_min", "30", "-sc_threshold", "0", "-pix_fmt", "yuv420p"];
  return ffmpeg(path.join(dir, name), [
    "-f",
    "lavfi",
    "-i",
    `testsrc2=size=${size}:rate=30:duration=${seconds}`,
    ...encode,
    ...(faststart ? ["-movflags", "+faststart"] : []),
  ]);
}

/** The velvideo URL of a fixture, which chromium sends to the range server. */
export function velvideoUrl(file: string): string {
  return `http://velvideo.localhost/${encodeURIComponent(file)}`;
}
