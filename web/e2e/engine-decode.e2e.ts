import { readFileSync } from "node:fs";

import { ballAndSpotVideo, ballVideo, expect, openEnginePage, patternVideo, test, type Turn, velvideoUrl } from "./support/engine";

interface Served {
  frameIdx: number;
  timestamp: number;
  frameUs: number;
  width: number;
}

/** Runs the decode source over a grid in the page and answers what each grid frame was. */
function decodeGrid() {
  return async ({ url, grid }: { url: string; grid: [number, number, number, number] }) => {
    const engine = window.__velmoraEngine!;
    const source = await engine.openDecodeSource({ kind: "url", url });
    const served: Served[] = [];
    for await (const item of source.frames(...grid)) {
      served.push({
        frameIdx: item.frameIdx,
        timestamp: item.timestamp,
        frameUs: item.frame.timestamp,
        width: item.frame.displayWidth,
      });
      item.frame.close();
    }
    return { info: source.info, served };
  };
}

/** Presentation times of a 30 fps track in a timescale of 15360, as the decode source computes them. */
const frameUs = (k: number) => Math.round((k * 512 * 1_000_000) / 15360);

// A 30 fps source on a 15 fps grid: every other frame, each grid time on a frame boundary taking
// the frame that starts there (the native sampling grid's answer for the same frames); the sum
// just short of 2 s is the end.
const EVERY_OTHER = Array.from({ length: 30 }, (_, k) => 2 * k);

test.describe("the decode source in chromium", () => {
  test.beforeEach(async ({ page, servers }) => {
    await openEnginePage(page, servers.app.url);
  });

  for (const faststart of [true, false]) {
    test(`reads H.264 with B-frames through ranges (${faststart ? "faststart" : "moov at the end"}) at the right presentation times`, async ({
      page,
      servers,
    }) => {
      const file = patternVideo(servers.fixtureDir, `pattern-${faststart ? "fast" : "late"}.mp4`, { faststart });
      const args = { url: velvideoUrl(file), grid: [0, 0, 15, 2] as [number, number, number, number] };
      const { info, served } = await page.evaluate(decodeGrid(), args);
      expect(info).toMatchObject({ width: 320, height: 180, sampleCount: 60, timescale: 15360, durationSec: 2 });
      expect(info.editOffsetSec, "the edit list's two-frame delay").toBeCloseTo(2 / 30, 12);
      expect(served.map((s) => s.frameUs)).toEqual(EVERY_OTHER.map(frameUs));
      expect(served.map((s) => s.frameIdx)).toEqual(EVERY_OTHER.map((_, i) => i));
      expect(served.every((s) => s.width === 320)).toBe(true);
    });
  }

  test("starts one GOP early and serves a later span; the last frame repeats past the end", async ({ page, servers }) => {
    const file = patternVideo(servers.fixtureDir, "pattern-4s.mp4", { seconds: 4 });
    const args = { url: velvideoUrl(file), grid: [2.5, 75, 10, 4.5] as [number, number, number, number] };
    const { served } = await page.evaluate(decodeGrid(), args);
    // 2.5, 2.6, ... by addition: 20 grid times below 4.5 (the 21st sum, a hair short of it, is the end).
    expect(served.map((s) => s.frameIdx)).toEqual(Array.from({ length: 20 }, (_, i) => 75 + i));
    expect(served.slice(0, 5).map((s) => s.frameUs)).toEqual([75, 78, 81, 84, 87].map(frameUs));
    // The last frame (3.967 s) serves every grid time from there on: 4.0, 4.1, ... 4.4.
    expect(served.slice(14).map((s) => s.frameUs)).toEqual([frameUs(117), ...Array(5).fill(frameUs(119))]);
  });

  test("hands out the frames of a video stored turned upright, the bright spots where the upright video has them", async ({ page, servers }) => {
    const spotsOf = (file: string) =>
      page.evaluate(async (url) => {
        const source = await window.__velmoraEngine!.openDecodeSource({ kind: "url", url });
        const frames: { t: number; w: number; h: number; ball: number[]; spot: number[] }[] = [];
        for await (const item of source.frames(0, 0, 15, 2)) {
          const f = item.frame;
          const canvas = new OffscreenCanvas(f.displayWidth, f.displayHeight);
          const ctx = canvas.getContext("2d")!;
          ctx.drawImage(f, 0, 0);
          f.close();
          const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
          // Centroids of the bright pixels above and below y = 120: the fixed spot and the ball.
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
          frames.push({ t: item.timestamp, w: canvas.width, h: canvas.height, spot: at(sums[0]), ball: at(sums[1]) });
        }
        return { info: source.info, frames };
      }, velvideoUrl(file));
    const upright = await spotsOf(ballAndSpotVideo(servers.fixtureDir, null));
    expect(upright.frames).toHaveLength(30);
    expect(upright.frames[0].spot).toEqual([560.5, 60.5]);
    for (const turn of ["90", "180", "270"] as Turn[]) {
      const turned = await spotsOf(ballAndSpotVideo(servers.fixtureDir, turn));
      expect(turned.info, `tag ${turn}`).toMatchObject({ width: 640, height: 360 });
      expect(turned.frames.map((f) => f.t)).toEqual(upright.frames.map((f) => f.t));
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

  test("decodes VP9 in MP4", async ({ page, servers }) => {
    const file = patternVideo(servers.fixtureDir, "pattern-vp9.mp4", { codec: "vp9", seconds: 1 });
    const args = { url: velvideoUrl(file), grid: [0, 0, 10, 1] as [number, number, number, number] };
    const { info, served } = await page.evaluate(decodeGrid(), args);
    expect(info.codec).toMatch(/^vp09\./);
    // 0.7999999999999999 and later sums, a hair short of a frame boundary, take the frame that starts there.
    expect(served.map((s) => s.frameUs)).toEqual([0, 3, 6, 9, 12, 15, 18, 21, 24, 27].map(frameUs));
  });

  test("works with a server that answers 200 without ranges", async ({ page, servers }) => {
    const file = ballVideo(servers.fixtureDir);
    const body = readFileSync(file);
    let requests = 0;
    const url = "http://velvideo.localhost/whole/ball.mp4";
    await page.route(url, (route) => {
      requests += 1;
      return route.fulfill({ status: 200, body, headers: { "Access-Control-Allow-Origin": "*", "Content-Type": "video/mp4" } });
    });
    const args = { url, grid: [0, 0, 15, 1] as [number, number, number, number] };
    const { info, served } = await page.evaluate(decodeGrid(), args);
    expect(info.width).toBe(640);
    expect(served.map((s) => s.frameUs)).toEqual(EVERY_OTHER.slice(0, 15).map(frameUs));
    expect(requests, "the probe, the moov and one window of samples, each the whole file").toBeGreaterThanOrEqual(3);
  });

  test("a source it cannot read fails to open with the reasons the run falls back on", async ({ page, servers }) => {
    const missing = velvideoUrl(`${servers.fixtureDir}/missing.mp4`);
    const error = await page.evaluate(async (url) => {
      try {
        await window.__velmoraEngine!.openDecodeSource({ kind: "url", url });
        return "opened";
      } catch (e) {
        return `${(e as Error).name}: ${(e as Error).message}`;
      }
    }, missing);
    expect(error).toBe("Error: Range request failed (404) for bytes 0-15");
  });
});
