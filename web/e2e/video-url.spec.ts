import { makeVideo } from "./support/video-fixtures";
import { installMockBridge } from "./support/mock-bridge";
import { expect, openApp, test } from "./support/test";

test("a video under the client's URL plays from the range server and seeks", async ({ page, servers }) => {
  const file = makeVideo(servers.fixtureDir, "clip one #1.mp4", { seconds: 3 });
  await installMockBridge(page);
  await openApp(page);
  const result = await page.evaluate(async (path) => {
    const url = window.__velmoraClient!.videoUrl(path);
    const video = document.createElement("video");
    video.muted = true;
    video.preload = "auto";
    document.body.append(video);
    const once = (name: string) => new Promise((resolve, reject) => {
      video.addEventListener(name, resolve, { once: true });
      video.addEventListener("error", () => reject(new Error(`media error ${video.error?.code}`)), { once: true });
    });
    const ready = once("canplay");
    video.src = url;
    await ready;
    const seeked = once("seeked");
    video.currentTime = 2;
    await seeked;
    return { url, back: window.__velmoraClient!.nativeVideoPath(url), duration: video.duration, time: video.currentTime };
  }, file);
  expect(result.url.startsWith("http://velvideo.localhost/%2F")).toBe(true);
  expect(result.back).toBe(file);
  expect(result.duration).toBeCloseTo(3, 1);
  expect(result.time).toBeCloseTo(2, 1);
});
