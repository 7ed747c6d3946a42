import { PLAY_AND_SEEK, type PlayAndSeek } from "./support/play-and-seek";
import { makeVideo } from "./support/video-fixtures";
import { installMockBridge } from "./support/mock-bridge";
import { expect, openApp, test } from "./support/test";

test("a video under the client's URL plays from the range server and seeks", async ({ page, servers }) => {
  const file = makeVideo(servers.fixtureDir, "clip one #1.mp4", { seconds: 3 });
  await installMockBridge(page);
  await openApp(page);
  const result = await page.evaluate<PlayAndSeek>(`(${PLAY_AND_SEEK})(${JSON.stringify(file)})`);
  expect(result.url.startsWith("http://velvideo.localhost/%2F")).toBe(true);
  expect(result.back).toBe(file);
  expect(result.duration).toBeCloseTo(3, 1);
  expect(result.time).toBeCloseTo(2, 1);
});
