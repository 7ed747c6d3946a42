import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import { bundleForPage } from "./support/bundle";
import { ballAndSpotVideo, type Turn } from "./support/engine";
import { expect, test } from "./support/test";

/**
 * A 30 fps gray video whose frame n shows ceil(n / 2) in binary, bit b as the block
 * 40 b <= x < 40 (b + 1): a 15 fps sampling time k / 15 shows the code k whether it lands on
 * frame 2k or, just short of that frame's time, on frame 2k - 1.
 */
function codedVideo(dir: string, name: string, seconds: number, fps = 30, exact = false): string {
  const file = path.join(dir, name);
  if (!existsSync(file)) {
    const code = exact ? "N" : fps === 30 ? "ceil(N/2)" : "0";
    const source = `color=c=black:s=320x64:r=${fps}:d=${seconds},format=gray,` + `geq=lum='255*mod(floor(${code}/pow(2\\,floor(X/40)))\\,2)'`;
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file], {
      stdio: "inherit",
    });
  }
  return file;
}

const videoUrl = (file: string) => `http://velvideo.localhost/${encodeURIComponent(file)}`;

async function openAnalysisPage(page: Page, appUrl: string): Promise<void> {
  await page.context().grantPermissions(["local-network-access"]);
  const url = `${appUrl}/analysis-test.html`;
  await page.route(url, (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>analysis</title><body></body>" }));
  await page.goto(url);
  await page.addScriptTag({ content: await bundleForPage("e2e/support/analysis-page.ts") });
  await page.waitForFunction(() => window.__velmoraAnalysis !== undefined);
}

interface Grabbed {
  frameIdx: number;
  timestamp: number;
  code: number;
  width: number;
}

interface Extraction {
  info: { fps: number; totalFrames: number; duration: number; width: number; height: number };
  frames: Grabbed[];
  error: string | null;
  videoUrl: string | null;
}

/** Runs the extractor in the page over a URL (or, with `asFile`, the fetched bytes as a file). */
function extract(page: Page, args: { url: string; asFile?: boolean; start?: [number, number]; end?: number; describeOnly?: boolean }) {
  return page.evaluate(async ({ url, asFile, start, end, describeOnly }): Promise<Extraction> => {
    const { FrameExtractor } = window.__velmoraAnalysis!;
    const source = asFile ? new File([await (await fetch(url)).blob()], "partita.mp4", { type: "video/mp4" }) : url;
    const extractor = new FrameExtractor(source, 15);
    const result: Extraction = { info: await extractor.getVideoInfo().catch(() => null!), frames: [], error: null, videoUrl: null };
    if (start) extractor.setStartOffset(start[0], start[1]);
    if (end !== undefined) extractor.setEndTime(end);
    const canvas = new OffscreenCanvas(320, 64);
    const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
    try {
      if (!describeOnly) {
        for await (const f of extractor.extractFramesAsBitmap()) {
          ctx.drawImage(f.frameBitmap, 0, 0);
          const row = ctx.getImageData(0, 32, 320, 1).data;
          let code = 0;
          for (let b = 0; b < 8; b++) if (row[(40 * b + 20) * 4] > 128) code += 2 ** b;
          result.frames.push({ frameIdx: f.frameIdx, timestamp: f.timestamp, code, width: f.frameBitmap.width });
          f.frameBitmap.close();
        }
      }
    } catch (e) {
      result.error = (e as Error).message;
    }
    result.videoUrl = extractor.videoUrl;
    extractor.dispose();
    return result;
  }, args);
}

test.describe("the seek frame extractor in chromium", () => {
  test.beforeEach(async ({ page, servers }) => {
    await openAnalysisPage(page, servers.app.url);
  });

  test("describes a 10 s video as 150 frames and a 10.01 s one as 151", async ({ page, servers }) => {
    const ten = await extract(page, { url: videoUrl(codedVideo(servers.fixtureDir, "coded-10.mp4", 10)), describeOnly: true });
    expect(ten.info).toEqual({ fps: 30, totalFrames: 150, duration: 10, width: 320, height: 64 });
    const longer = await extract(page, { url: videoUrl(codedVideo(servers.fixtureDir, "coded-1001.mp4", 10.01, 100)), describeOnly: true });
    expect(longer.info.duration).toBeCloseTo(10.01, 6);
    expect(longer.info.totalFrames).toBe(151);
  });

  test("grabs the frame of every sampling time through the range server", async ({ page, servers }) => {
    const got = await extract(page, { url: videoUrl(codedVideo(servers.fixtureDir, "coded-3.mp4", 3)) });
    expect(got.error).toBeNull();
    expect(got.frames.map((f) => f.frameIdx)).toEqual(Array.from({ length: got.frames.length }, (_, i) => i));
    expect(got.frames.length).toBeGreaterThanOrEqual(45);
    expect(got.frames.map((f) => f.code)).toEqual(got.frames.map((f) => f.frameIdx));
    expect(got.frames.every((f) => f.width === 320)).toBe(true);
  });

  test("takes at each sampling time on a frame boundary the frame that starts there", async ({ page, servers }) => {
    // Frame n shows n: sampling time k / 15 (summed) shows frame 2k, also where the sum falls a
    // hair short of it (0.39999999999999997, 0.7999999999999999, ...).
    const got = await extract(page, { url: videoUrl(codedVideo(servers.fixtureDir, "coded-exact-4.mp4", 4, 30, true)) });
    expect(got.error).toBeNull();
    expect(got.frames).toHaveLength(60);
    expect(got.frames.map((f) => f.code)).toEqual(got.frames.map((f) => (2 * f.frameIdx) % 256));
  });

  test("grabs the frames of a video stored turned upright", async ({ page, servers }) => {
    const spots = (file: string) =>
      page.evaluate(async (url) => {
        const extractor = new window.__velmoraAnalysis!.FrameExtractor(url, 15);
        const info = await extractor.getVideoInfo();
        const out: { w: number; h: number; ball: number[]; spot: number[] }[] = [];
        for await (const f of extractor.extractFramesAsBitmap()) {
          const canvas = new OffscreenCanvas(f.frameBitmap.width, f.frameBitmap.height);
          const ctx = canvas.getContext("2d")!;
          ctx.drawImage(f.frameBitmap, 0, 0);
          f.frameBitmap.close();
          const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
          const sums = [
            [0, 0, 0],
            [0, 0, 0],
          ];
          for (let y = 0; y < canvas.height; y++)
            for (let x = 0; x < canvas.width; x++)
              if (data[(y * canvas.width + x) * 4] > 128) {
                const s = sums[y < 120 ? 0 : 1];
                s[0] += x + 0.5;
                s[1] += y + 0.5;
                s[2] += 1;
              }
          const at = (s: number[]) => (s[2] > 0 ? [s[0] / s[2], s[1] / s[2]] : []);
          out.push({ w: canvas.width, h: canvas.height, spot: at(sums[0]), ball: at(sums[1]) });
        }
        extractor.dispose();
        return { info, frames: out };
      }, videoUrl(file));
    const upright = await spots(ballAndSpotVideo(servers.fixtureDir, null));
    expect(upright.frames).toHaveLength(30);
    for (const turn of ["90", "180", "270"] as Turn[]) {
      const turned = await spots(ballAndSpotVideo(servers.fixtureDir, turn));
      expect(turned.info, `tag ${turn}`).toMatchObject({ width: 640, height: 360 });
      expect(turned.frames).toHaveLength(upright.frames.length);
      turned.frames.forEach((f, i) => {
        const want = upright.frames[i];
        expect([f.w, f.h], `tag ${turn}, frame ${i}`).toEqual([640, 360]);
        for (const k of ["ball", "spot"] as const) {
          expect(f[k], `tag ${turn}, frame ${i}, ${k}`).toHaveLength(2);
          expect(Math.abs(f[k][0] - want[k][0]), `tag ${turn}, frame ${i}, ${k} x`).toBeLessThanOrEqual(1);
          expect(Math.abs(f[k][1] - want[k][1]), `tag ${turn}, frame ${i}, ${k} y`).toBeLessThanOrEqual(1);
        }
      });
    }
  });

  test("starts at an offset, ends at the end time, and reads a picked file through an object URL", async ({ page, servers }) => {
    const url = videoUrl(codedVideo(servers.fixtureDir, "coded-10.mp4", 10));
    let t = 4;
    for (let i = 60; i < 75; i++) t += 1 / 15;
    const got = await extract(page, { url, asFile: true, start: [4, 60], end: t });
    expect(got.error).toBeNull();
    expect(got.frames.map((f) => f.frameIdx)).toEqual(Array.from({ length: 15 }, (_, i) => 60 + i));
    expect(got.frames[0].timestamp).toBe(4);
    expect(got.frames.map((f) => f.code)).toEqual(got.frames.map((f) => f.frameIdx));
    expect(got.videoUrl, "the object URL is revoked after the last frame").toBeNull();

    const past = await extract(page, { url, start: [10, 150] });
    expect(past).toMatchObject({ frames: [], error: null, videoUrl: url });
  });

  test("fails on a file that is no video with the element's text", async ({ page, servers }) => {
    const file = path.join(servers.fixtureDir, "not-a-video.mp4");
    writeFileSync(file, Buffer.alloc(64 * 1024, 0x5a));
    const message = await page.evaluate(async (url) => {
      const extractor = new window.__velmoraAnalysis!.FrameExtractor(url, 15);
      return extractor.getVideoInfo().then(
        () => "loaded",
        (e: Error) => e.message,
      );
    }, videoUrl(file));
    expect(message).toBe("Video format not supported by this browser");
  });
});
