// The project screens on a touch screen: the drawer with the engine menu, larger rows, and the
// play-area editor over the whole window.
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { openProjects } from "./support/project-pages";
import { expect, test } from "./support/test";

test.use({ hasTouch: true, isMobile: true, viewport: { width: 900, height: 560 } });

test("the drawer, the play area and its full-screen form on a touch screen", async ({ page, servers }) => {
  const video = makeFrameCodeVideo(servers.fixtureDir, "touch.mp4", 8, 25);
  await openProjects(page, [{ id: "p1", name: "Finale", video_path: video.file }]);
  expect(await page.evaluate(() => matchMedia("(pointer: coarse)").matches)).toBe(true);
  await page.getByRole("button", { name: "Apri menu progetti" }).tap();
  const sidebar = page.getByRole("complementary", { name: "Menu progetti" });
  await expect(sidebar.getByRole("button", { name: "Engine di analisi" })).toBeVisible();
  expect((await sidebar.locator("[data-slot=project-row]").boundingBox())!.height).toBeGreaterThanOrEqual(64);
  await expect.poll(async () => (await sidebar.boundingBox())!.x).toBe(0);
  await page.screenshot({ path: test.info().outputPath("touch-drawer.png") });
  await sidebar.locator("[data-slot=project-row]").tap();
  await expect(sidebar).toBeHidden();
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  await page.waitForTimeout(300);
  // The handles have a 44 px touch target.
  expect((await page.locator("[data-handle=se]").boundingBox())!.width).toBe(44);
  await page.screenshot({ path: test.info().outputPath("touch-play-area.png") });
  await page.getByRole("button", { name: "Espandi a schermo intero" }).tap();
  const full = page.getByRole("dialog", { name: "Area di gioco a schermo intero" });
  await expect(full.locator("[data-slot=roi-rect]")).toBeVisible();
  await expect(page.locator("[data-slot=play-area] > div [data-slot=roi-editor]")).toHaveCount(0);
  await page.waitForTimeout(200);
  await page.screenshot({ path: test.info().outputPath("touch-full-screen.png") });
  await full.getByRole("button", { name: "Fine" }).tap();
  await expect(full).toBeHidden();
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
});

test.describe("in portrait", () => {
  test.use({ viewport: { width: 420, height: 860 } });

  test("the play area takes the video's shape", async ({ page, servers }) => {
    const video = makeFrameCodeVideo(servers.fixtureDir, "touch.mp4", 8, 25);
    await openProjects(page, [{ id: "p1", name: "Finale", video_path: video.file }]);
    await page.getByRole("button", { name: "Apri menu progetti" }).tap();
    await page.locator("[data-slot=project-row]").tap();
    await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
    const box = (await page.locator("[data-slot=roi-editor]").boundingBox())!;
    expect(box.width / box.height).toBeCloseTo(320 / 180, 1);
    await page.waitForTimeout(300);
    await page.screenshot({ path: test.info().outputPath("touch-portrait.png") });
  });
});
