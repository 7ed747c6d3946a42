// The project screens in chromium with the mock bridge and ffmpeg-made videos: from an empty list
// to a project with a video, a play area drawn, an analysis's progress and the editing view.
import type { Page } from "@playwright/test";

import { installFakeNativeRun } from "./support/fake-native-run";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { answerOpenDialog, openProjects, storedImage } from "./support/project-pages";
import { expect, test } from "./support/test";

const shot = (page: Page, name: string) => page.screenshot({ path: test.info().outputPath(`${name}.png`) });

/** The play-area rectangle in video pixels as the screen shows it. */
async function shownRoi(page: Page) {
  return page.evaluate(() => {
    const rect = document.querySelector<HTMLElement>("[data-slot=roi-rect]")!.getBoundingClientRect();
    const video = document.querySelector<HTMLVideoElement>("[data-slot=roi-editor] video")!;
    const box = video.getBoundingClientRect();
    const sx = video.videoWidth / box.width;
    const sy = video.videoHeight / box.height;
    return { x: (rect.left - box.left) * sx, y: (rect.top - box.top) * sy, width: rect.width * sx, height: rect.height * sy };
  });
}

async function dragHandle(page: Page, handle: string, dx: number, dy: number) {
  const box = (await page.locator(`[data-handle=${handle}]`).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 4 });
  await page.mouse.move(x + dx, y + dy, { steps: 4 });
  await page.mouse.up();
}

test("a project from an empty list to the editing view", async ({ page, servers }) => {
  test.setTimeout(90_000);
  const video = makeFrameCodeVideo(servers.fixtureDir, "finale.mp4", 20, 25);
  await openProjects(page, [], [], () =>
    installFakeNativeRun(page, {
      rallies: [
        [2, 6],
        [10, 14],
      ],
      batchMs: 60,
    }),
  );

  await expect(page.getByText("Nessun progetto")).toBeVisible();
  await expect(page.getByRole("heading", { name: "Scegli il video della partita" })).toBeVisible();
  await expect(page.locator("[data-slot=project-subtitle]")).toHaveText("Oggi · Da configurare");
  await shot(page, "1-empty");

  await answerOpenDialog(page, video.file);
  await page.getByRole("button", { name: "Scegli video" }).click();
  await expect(page.locator("[data-slot=project-row]")).toHaveCount(1);
  await expect(page.locator("[data-slot=project-title]")).toHaveText("Progetto senza titolo");
  const dialogs = await page.evaluate(() => window.__velmoraMock!.desktop.openDialogs);
  expect(dialogs).toEqual([{ multiple: false, filters: [{ name: "Video", extensions: ["mp4", "mov", "avi", "mkv", "webm"] }] }]);
  const id = await page.locator("[data-slot=project-row]").getAttribute("data-project-id");

  // The play-area editor: the centre half at first, then dragged.
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  await expect(page.locator("[data-slot=project-subtitle]")).toHaveText("Oggi · Pronto per l'analisi");
  expect(await shownRoi(page)).toEqual({ x: 80, y: 45, width: 160, height: 90 });
  await dragHandle(page, "nw", -2000, -2000);
  const dragged = await shownRoi(page);
  // Past the frame's corner the top-left stops there; the bottom-right corner stays.
  expect(dragged.x).toBeCloseTo(0, 0);
  expect(dragged.y).toBeCloseTo(0, 0);
  expect(dragged.width).toBeCloseTo(240, 0);
  expect(dragged.height).toBeCloseTo(135, 0);
  await expect(page.locator("[data-slot=project-row] [data-slot=project-thumbnail] img")).toBeVisible();

  const slider = page.getByRole("slider", { name: "Posizione nel video" });
  await slider.focus();
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await expect(slider).toHaveAttribute("aria-valuetext", "00:12");
  await page.waitForFunction(() => {
    const v = document.querySelector<HTMLVideoElement>("[data-slot=roi-editor] video")!;
    return !v.seeking && Math.abs(v.currentTime - 12) < 0.05 && v.readyState >= 2;
  });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await shot(page, "2-play-area");

  await page.getByRole("button", { name: "Analizza", exact: true }).click();
  await expect(page.locator("[data-slot=analysis-progress]")).toBeVisible();
  await expect(page.locator("[data-slot=analysis-progress][data-kind=running]")).toBeVisible();
  await expect(page.locator("[data-slot=analysis-percent]")).not.toHaveText("0%");
  const ring = page.locator("[data-slot=project-row] [data-slot=progress-ring]");
  await expect(ring).toHaveAttribute("aria-label", /^Analisi al \d+%$/);
  await shot(page, "3-progress");

  // The chosen frame became both the preview and the thumbnail; the rectangle is the one stored.
  expect((await storedImage(page, id!, "preview.png"))?.frame).toBe(300);
  expect((await storedImage(page, id!, "thumb.jpg"))?.frame).toBe(300);
  const poi = await page.evaluate((pid) => window.__velmoraClient!.commands.getPoi(pid), id!);
  expect(poi!.x).toBeCloseTo(0, 0);
  expect(poi!.width).toBeCloseTo(dragged.width, 3);

  await expect(page.getByText("Timeline partita")).toBeVisible({ timeout: 30_000 });
  await expect(page.locator("[data-slot=project-subtitle]")).toHaveText("Oggi · Pronto");
  await expect(page.locator("[data-slot=project-row] [data-slot=status-dot][data-tone=done]")).toBeVisible();
  await page.waitForTimeout(500);
  await shot(page, "4-editing-view");
  const project = await page.evaluate((pid) => window.__velmoraClient!.commands.getProject(pid), id!);
  expect(project!.status).toBe("completed");
  expect(JSON.parse(project!.results_json!).intervals.length).toBeGreaterThan(0);
});
