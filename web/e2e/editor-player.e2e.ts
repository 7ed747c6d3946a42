import { openEditorHarness, settled, shownFrame } from "./support/editor-page";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { expect, test } from "./support/test";

const KEPT = [
  { start: 0.5, end: 1.5 },
  { start: 3, end: 4 },
  { start: 6, end: 7 },
];

test.describe("the editor's player", () => {
  for (const withoutFrameCallbacks of [false, true]) {
    const how = withoutFrameCallbacks ? "with animation frames" : "with per-frame callbacks";

    test(`playback skips the gaps between kept intervals (${how})`, async ({ page, servers }) => {
      const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
      await openEditorHarness(page, { video: file, intervals: KEPT, withoutFrameCallbacks });
      // Record the element's time on every animation frame while it plays from 1.0 s to past 3.5 s.
      const samples = await page.evaluate(async () => {
        const { controller } = window.__editorHarness!;
        const video = document.querySelector("video")!;
        controller.seek(1);
        await new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
        const seen: number[] = [];
        controller.togglePlay();
        await new Promise<void>((resolve) => {
          const tick = () => {
            if (!video.seeking) seen.push(video.currentTime);
            if (video.currentTime > 3.5) resolve();
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        });
        controller.pause();
        return seen;
      });
      expect(samples.some((t) => t > 1 && t < 1.5)).toBe(true);
      expect(samples.some((t) => t >= 3 && t <= 3.6)).toBe(true);
      // Nothing of the gap was played: at most the frame that crossed the end.
      expect(samples.filter((t) => t > 1.6 && t < 3)).toEqual([]);
      await page.screenshot({ path: test.info().outputPath(`gap-skip-${withoutFrameCallbacks ? "raf" : "rvfc"}.png`) });
    });
  }

  test("a seek lands on the asked frame, and frame steps move one frame", async ({ page, servers }) => {
    const { file, fps } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
    await openEditorHarness(page, { video: file, intervals: KEPT });
    for (const frame of [0, 1, 37, 124, 251, 299]) {
      await page.evaluate((t) => window.__editorHarness!.controller.seek(t), (frame + 0.5) / fps);
      await settled(page);
      expect(await shownFrame(page)).toBe(frame);
    }
    // Play a little at rate 1 so that the frame duration is measured (25 fps: 0.04 s).
    await page.evaluate(async () => {
      const { controller } = window.__editorHarness!;
      controller.togglePlay();
      await new Promise((resolve) => setTimeout(resolve, 1500));
      controller.pause();
    });
    await page.evaluate((t) => window.__editorHarness!.controller.seek(t), 100.5 / fps);
    await settled(page);
    expect(await shownFrame(page)).toBe(100);
    await page.keyboard.press("ArrowRight");
    await settled(page);
    expect(await shownFrame(page)).toBe(101);
    // Two quick steps during one seek land two frames on.
    await page.evaluate(() => {
      const { controller } = window.__editorHarness!;
      controller.stepFrame(1);
      controller.stepFrame(1);
    });
    await settled(page);
    expect(await shownFrame(page)).toBe(103);
    await page.keyboard.press("ArrowLeft");
    await settled(page);
    expect(await shownFrame(page)).toBe(102);
    await page.screenshot({ path: test.info().outputPath("frame-102.png") });
  });

  test("the control bar plays, mutes, changes rate and expands", async ({ page, servers }) => {
    const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
    await openEditorHarness(page, { video: file, intervals: KEPT });
    const seekBar = page.getByRole("slider", { name: "Posizione nel video" });
    await expect(seekBar).toHaveAttribute("aria-valuemax", "12");
    await page.getByRole("button", { name: "Riproduci video" }).click();
    await expect(page.getByRole("button", { name: "Metti in pausa" })).toBeVisible();
    await page.keyboard.press("Space");
    await expect(page.getByRole("button", { name: "Riproduci video" })).toBeVisible();

    await page.getByRole("button", { name: "Velocità di riproduzione 1x" }).click();
    await expect(page.getByRole("button", { name: "Velocità di riproduzione 1,5x" })).toBeVisible();

    await page.getByRole("button", { name: "Disattiva audio" }).click();
    await expect(page.getByRole("button", { name: "Riattiva audio" })).toBeVisible();
    await page.getByRole("button", { name: "Riattiva audio" }).click();
    await page.getByRole("button", { name: "Disattiva audio" }).hover();
    await expect(page.getByRole("slider", { name: "Volume" })).toBeVisible();
    await page.screenshot({ path: test.info().outputPath("player-volume.png") });

    // A click on the seek bar seeks to that share of the duration.
    const box = (await seekBar.boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await expect.poll(() => page.evaluate(() => window.__editorHarness!.controller.getTime())).toBeCloseTo(9, 0);
    await expect(seekBar).toHaveAttribute("aria-valuetext", "00:09");

    await page.getByRole("button", { name: "Schermo intero" }).click();
    const dialog = page.getByRole("dialog", { name: "Anteprima a schermo intero" });
    await expect(dialog).toBeVisible();
    await expect(page.getByRole("button", { name: "Chiudi schermo intero" })).toBeFocused();
    await page.screenshot({ path: test.info().outputPath("player-expanded.png") });
    // The player's keys still work in the expanded player.
    await page.keyboard.press("Space");
    await expect(page.getByRole("button", { name: "Metti in pausa" })).toBeVisible();
    await page.keyboard.press("Space");
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Schermo intero" })).toBeFocused();
  });
});
