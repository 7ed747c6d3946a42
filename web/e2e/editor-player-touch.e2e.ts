import { openEditorHarness } from "./support/editor-page";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { installMockBridge } from "./support/mock-bridge";
import { expect, test } from "./support/test";

test.use({ hasTouch: true, isMobile: true, viewport: { width: 900, height: 560 } });

test("on a touch screen the controls hide while playing, a tap brings them back, and expanding locks landscape", async ({ page, servers }) => {
  const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
  await installMockBridge(page);
  await openEditorHarness(page, { video: file, intervals: [{ start: 0.5, end: 11 }] });
  expect(await page.evaluate(() => matchMedia("(pointer: coarse)").matches)).toBe(true);
  await page.evaluate(() => window.__velmoraMock!.backend.add("set_landscape_lock", () => null));
  const controls = page.locator("[data-slot=player-controls]");
  const opacity = () => controls.evaluate((el) => getComputedStyle(el).opacity);

  // The bar sits 12 px above the video element's bottom edge.
  const gap = await page.evaluate(() => {
    const video = document.querySelector("video")!.getBoundingClientRect();
    const bar = document.querySelector("[data-slot=player-controls]")!.getBoundingClientRect();
    return video.bottom - bar.bottom;
  });
  expect(gap).toBeCloseTo(12, 0);

  await page.getByRole("button", { name: "Riproduci video" }).tap();
  await expect(page.getByRole("button", { name: "Metti in pausa" })).toBeAttached();
  expect(await opacity()).toBe("1");
  await expect.poll(opacity, { timeout: 6000 }).toBe("0");
  await page.screenshot({ path: test.info().outputPath("touch-controls-hidden.png") });
  const video = (await page.locator("video").boundingBox())!;
  await page.touchscreen.tap(video.x + video.width / 2, video.y + video.height / 3);
  await expect.poll(opacity).toBe("1");
  // A tap on the video does not pause.
  expect(await page.evaluate(() => window.__editorHarness!.controller.getState().isPlaying)).toBe(true);

  await page.getByRole("button", { name: "Schermo intero" }).tap();
  await expect(page.getByRole("dialog", { name: "Anteprima a schermo intero" })).toBeVisible();
  await page.screenshot({ path: test.info().outputPath("touch-expanded.png") });
  await page.getByRole("button", { name: "Chiudi schermo intero" }).tap();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect.poll(() => page.evaluate(() => window.__velmoraMock!.backend.callsOf("set_landscape_lock"))).toEqual([{ locked: true }, { locked: false }]);
});
