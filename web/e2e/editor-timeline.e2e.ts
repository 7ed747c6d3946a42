import type { Page } from "@playwright/test";

import { openEditorHarness } from "./support/editor-page";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { expect, test } from "./support/test";

const KEPT = [
  { start: 0.5, end: 1.5 },
  { start: 3, end: 4 },
  { start: 6, end: 7 },
];

const harness = (page: Page) => ({
  state: () => page.evaluate(() => window.__editorHarness!.state()),
  time: () => page.evaluate(() => window.__editorHarness!.controller.getTime()),
  selection: () => page.evaluate(() => window.__editorHarness!.state().exportSelection),
  intervals: () => page.evaluate(() => window.__editorHarness!.state().intervals),
});

async function geometry(page: Page) {
  return page.evaluate(() => {
    const scroller = document.querySelector<HTMLElement>("[data-slot=timeline-scroller]")!;
    const box = document.querySelector<HTMLElement>("[data-interval-box][data-index='0']")!;
    const { start, end } = window.__editorHarness!.state().intervals[0];
    const rect = scroller.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, scrollLeft: scroller.scrollLeft, pps: box.getBoundingClientRect().width / (end - start) };
  });
}

/** The centre (or an edge, a few pixels in) of an interval's box, in page coordinates. */
async function boxPoint(page: Page, index: number, where: "centre" | "start" | "end" = "centre") {
  const box = (await page.locator(`[data-interval-box][data-index='${index}']`).boundingBox())!;
  const x = where === "start" ? box.x + 2 : where === "end" ? box.x + box.width - 2 : box.x + box.width / 2;
  return { x, y: box.y + box.height / 2 };
}

async function drag(page: Page, from: { x: number; y: number }, dx: number, steps: number) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y, { steps });
  await page.mouse.up();
}

test.describe("the desktop timeline", () => {
  test.beforeEach(async ({ page, servers }) => {
    const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
    await openEditorHarness(page, { video: file, intervals: KEPT });
  });

  test("a 7 px drag is a click: it seeks to the pressed point and selects", async ({ page }) => {
    const h = harness(page);
    const g = await geometry(page);
    const at = await boxPoint(page, 1);
    await drag(page, at, 7, 7);
    expect(await h.time()).toBeCloseTo((at.x - g.left + g.scrollLeft) / g.pps, 2);
    expect(await h.selection()).toEqual([1]);
    expect(await h.intervals()).toEqual(KEPT);
    expect((await h.state()).undoStack).toHaveLength(0);
  });

  test("Ctrl-click adds, a plain click keeps the only selected one, a background press clears", async ({ page }) => {
    const h = harness(page);
    const click = async (index: number, modifiers: ("Control" | "Meta")[] = []) => {
      const at = await boxPoint(page, index);
      await page.mouse.click(at.x, at.y, { modifiers } as never).catch(async () => {
        for (const key of modifiers) await page.keyboard.down(key);
        await page.mouse.click(at.x, at.y);
        for (const key of modifiers) await page.keyboard.up(key);
      });
    };
    const withKey = async (key: "Control", action: () => Promise<void>) => {
      await page.keyboard.down(key);
      await action();
      await page.keyboard.up(key);
    };
    await click(0);
    expect(await h.selection()).toEqual([0]);
    await click(0);
    expect(await h.selection()).toEqual([0]);
    await withKey("Control", () => click(2));
    expect(await h.selection()).toEqual([0, 2]);
    await click(1);
    expect(await h.selection()).toEqual([1]);
    await withKey("Control", () => click(0));
    await withKey("Control", () => click(1));
    expect(await h.selection()).toEqual([0]);
    await expect(page.locator("[data-slot=segment-list] button[data-selected]")).toHaveCount(1);
    await page.screenshot({ path: test.info().outputPath("timeline-selected.png") });
    // A mouse press on the background clears the selection before the release.
    const g = await geometry(page);
    await page.mouse.move(g.left + 2.2 * g.pps - g.scrollLeft, g.top + 50);
    await page.mouse.down();
    expect(await h.selection()).toEqual([]);
    await page.mouse.up();
    expect(await h.time()).toBeCloseTo(2.2, 1);
  });

  test("a move stops where the last accepted step left it, goes flush against a neighbour, and undoes in one step", async ({ page }) => {
    const h = harness(page);
    const g = await geometry(page);
    const before = await h.time();
    // Ten 10 px steps to the left: the fifth would pass 0 and is refused, and so are the rest.
    await drag(page, await boxPoint(page, 0), -100, 10);
    const [first] = await h.intervals();
    expect(first.start).toBeCloseTo(0.5 - 40 / g.pps, 3);
    expect(first.end - first.start).toBeCloseTo(1, 9);
    expect(await h.time()).toBe(before);
    expect((await h.state()).undoStack).toHaveLength(1);
    await page.getByRole("button", { name: "Annulla" }).click();
    expect(await h.intervals()).toEqual(KEPT);

    await drag(page, await boxPoint(page, 1), -300, 15);
    expect((await h.intervals())[1]).toEqual({ start: 1.5, end: 2.5 });
    await page.screenshot({ path: test.info().outputPath("timeline-flush.png") });
    expect((await h.state()).undoStack).toHaveLength(1);
  });

  test("a start edge dragged past its end stops 0.1 s before it, with the playhead on the edge", async ({ page }) => {
    const h = harness(page);
    await drag(page, await boxPoint(page, 2, "start"), 300, 12);
    expect((await h.intervals())[2].start).toBeCloseTo(6.9, 9);
    expect(await h.time()).toBeCloseTo(6.9, 9);
    await drag(page, await boxPoint(page, 2, "end"), 2000, 12);
    expect((await h.intervals())[2].end).toBe(12);
    expect(await h.time()).toBe(12);
    const state = await h.state();
    expect(state.undoStack).toHaveLength(2);
    expect(state.intervals.slice(0, 2)).toEqual(KEPT.slice(0, 2));
    await page.screenshot({ path: test.info().outputPath("timeline-resized.png") });
  });

  test("Ctrl+wheel zooms around the pointer and stops at the limit without scrolling", async ({ page }) => {
    const g0 = await geometry(page);
    const pointerX = g0.left + 600;
    await page.mouse.move(pointerX, g0.top + 50);
    const timeUnderPointer = (g: Awaited<ReturnType<typeof geometry>>) => (pointerX - g.left + g.scrollLeft) / g.pps;
    const t0 = timeUnderPointer(g0);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await expect.poll(async () => (await geometry(page)).pps / g0.pps).toBeCloseTo(1.5, 3);
    let g = await geometry(page);
    expect(timeUnderPointer(g)).toBeCloseTo(t0, 2);
    // On to the 50x limit: the time under the pointer stays put all the way.
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -100);
    await expect.poll(async () => (await geometry(page)).pps / g0.pps).toBeCloseTo(50, 2);
    g = await geometry(page);
    expect(timeUnderPointer(g)).toBeCloseTo(t0, 2);
    await page.mouse.wheel(0, -100);
    await page.waitForTimeout(100);
    expect(await geometry(page)).toEqual(g);
    await page.keyboard.up("Control");
    await page.screenshot({ path: test.info().outputPath("timeline-zoomed.png") });
    // A plain wheel scrolls the wider track sideways; the page does not zoom.
    await page.mouse.wheel(0, 200);
    await expect.poll(async () => (await geometry(page)).scrollLeft).toBeCloseTo(g.scrollLeft + 200, 0);
    expect(await page.evaluate(() => window.visualViewport?.scale ?? 1)).toBe(1);
  });

  test("the zoom buttons keep the playhead in place, and a segment row reveals its interval", async ({ page }) => {
    const h = harness(page);
    await page.evaluate(() => window.__editorHarness!.controller.seek(4));
    const playheadX = () => page.locator("[data-slot=timeline-playhead]").evaluate((el) => el.getBoundingClientRect().left);
    const x0 = await playheadX();
    for (let i = 0; i < 5; i++) await page.getByRole("button", { name: "Ingrandisci" }).click();
    expect(await playheadX()).toBeCloseTo(x0, 0);
    const g = await geometry(page);
    expect(g.pps).toBeGreaterThan(700);
    // The third interval (from 6 s) lies beyond the view: activating its row scrolls it 24 px in.
    await page.locator("[data-slot=segment-list] button").nth(2).click();
    expect(await h.selection()).toEqual([2]);
    expect(await h.time()).toBe(6);
    await expect.poll(async () => (await geometry(page)).scrollLeft).toBeCloseTo(6 * g.pps - 24, 0);
    await page.screenshot({ path: test.info().outputPath("timeline-revealed.png") });
  });
});
