import type { Page } from "@playwright/test";

import { openEditingView, playheadTime, storedIntervals } from "./support/editing-view-page";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { expect, test } from "./support/test";

const ANALYSIS = [
  { start: 1, end: 2.5 },
  { start: 4, end: 6 },
  { start: 8, end: 10 },
];

test.use({ hasTouch: true, isMobile: true, viewport: { width: 900, height: 560 } });

/** A finger moved along the page by the input pipeline (so the strip scrolls as under a real finger). */
async function swipe(page: Page, from: { x: number; y: number }, dx: number, steps = 10, holdMs = 0) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: from.x, y: from.y }] });
  for (let i = 1; i <= steps; i++) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: from.x + (dx * i) / steps, y: from.y }] });
    await page.waitForTimeout(16);
  }
  if (holdMs) await page.waitForTimeout(holdMs);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
}

const strip = (page: Page) => page.locator("[data-slot=touch-timeline-scroller]");
const header = (page: Page) => page.locator("[data-slot=touch-timeline-header]");
const box = (page: Page, i: number) => page.locator(`[data-slot=touch-timeline] [data-interval-box][data-idx='${i}']`);

/** The playhead time under the strip's centre, from its scroll offset and the boxes' scale. */
async function centreTime(page: Page): Promise<number> {
  return page.evaluate(() => {
    const scroller = document.querySelector<HTMLElement>("[data-slot=touch-timeline-scroller]")!;
    const first = scroller.querySelector<HTMLElement>("[data-interval-box][data-idx='0']")!;
    const pps = first.getBoundingClientRect().width / 1.5;
    return scroller.scrollLeft / pps;
  });
}

test.describe("the touch editor", () => {
  test.beforeEach(async ({ page, servers }) => {
    const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
    await openEditingView(page, { video: file, analysis: ANALYSIS });
    expect(await page.evaluate(() => matchMedia("(pointer: coarse)").matches)).toBe(true);
    await expect.poll(() => playheadTime(page)).toBeCloseTo(1, 1);
  });

  test("shows the touch panel beside the player in landscape, without the side panel", async ({ page }) => {
    await expect(page.locator("[data-slot=touch-editor-panel]")).toBeVisible();
    await expect(page.locator("[data-slot=side-panel]")).toHaveCount(0);
    await expect(page.locator("[data-slot=desktop-timeline]")).toHaveCount(0);
    const player = (await page.locator("[data-slot=player-card]").boundingBox())!;
    const panel = (await page.locator("[data-slot=touch-editor-panel]").boundingBox())!;
    expect(panel.x).toBeGreaterThan(player.x + player.width - 1);
    expect(panel.width).toBeLessThanOrEqual(420);
    await expect(header(page)).toContainText("0:01.0");
    await expect(header(page)).toContainText("Segmento 1 di 3");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: test.info().outputPath("touch-editor-landscape.png") });
    await page.setViewportSize({ width: 400, height: 800 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: test.info().outputPath("touch-editor-portrait.png") });
  });

  test("a tap on an unselected interval selects it and puts the playhead at its start", async ({ page }) => {
    const target = (await box(page, 1).boundingBox())!;
    await page.touchscreen.tap(target.x + target.width * 0.8, target.y + target.height / 2);
    await expect(box(page, 1)).toHaveAttribute("data-selected", "true");
    await expect.poll(() => playheadTime(page)).toBeCloseTo(4, 1);
    await expect(header(page)).toContainText("Segmento 2 di 3");
    await expect.poll(() => centreTime(page)).toBeCloseTo(4, 1);
    await expect(page.locator("[data-edge-handle]")).toHaveCount(2);
    await page.screenshot({ path: test.info().outputPath("touch-selected.png") });

    // A tap on the background clears the selection and seeks to the tapped time.
    const ruler = (await strip(page).boundingBox())!;
    await page.touchscreen.tap(ruler.x + ruler.width / 2 + 2, ruler.y + 120);
    await expect(page.locator("[data-edge-handle]")).toHaveCount(0);
  });

  test("scrubbing seeks the player, and a lifted finger keeps seeking until the strip rests", async ({ page }) => {
    const area = (await strip(page).boundingBox())!;
    const from = { x: area.x + area.width * 0.8, y: area.y + 12 };
    await swipe(page, from, -area.width * 0.5, 8);
    await expect.poll(() => playheadTime(page), { timeout: 5000 }).toBeGreaterThan(3);
    // At rest the player shows the time under the centre.
    await page.waitForTimeout(800);
    const rest = await centreTime(page);
    expect(await playheadTime(page)).toBeCloseTo(rest, 1);
    await page.screenshot({ path: test.info().outputPath("touch-scrubbed.png") });
  });

  test("dragging the end handle of the selected interval moves its end, as one undo step", async ({ page }) => {
    const target = (await box(page, 0).boundingBox())!;
    await page.touchscreen.tap(target.x + target.width / 2, target.y + target.height / 2);
    await expect(page.locator("[data-edge-handle]")).toHaveCount(2);
    await page.waitForTimeout(300);
    const handle = (await page.locator("[data-edge-handle=end]").boundingBox())!;
    const pps = (await box(page, 0).boundingBox())!.width / 1.5;
    await swipe(page, { x: handle.x + 10, y: handle.y + handle.height / 2 }, pps * 1, 6);
    await expect.poll(() => storedIntervals(page).then((l) => l?.[0].end ?? 0)).toBeGreaterThan(3.2);
    const end = (await storedIntervals(page))![0].end;
    expect(end).toBeLessThanOrEqual(4);
    await expect.poll(() => playheadTime(page)).toBeCloseTo(end, 1);
    await page.screenshot({ path: test.info().outputPath("touch-edge-dragged.png") });
    await page.getByRole("button", { name: "Annulla" }).tap();
    await expect.poll(() => storedIntervals(page)).toEqual(ANALYSIS);
  });
});
