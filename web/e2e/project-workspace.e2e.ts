// The project workspace in chromium with the mock bridge: previews and thumbnails kept or made,
// videos that are gone or cannot be decoded, pausing and resuming, and a re-analysis.
import { writeFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import { installFakeNativeRun } from "./support/fake-native-run";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { jpegOfColour, openProjects, storedImage } from "./support/project-pages";
import { expect, test } from "./support/test";
import { makeVideo, unusableVideos } from "./support/video-fixtures";

const shot = (page: Page, name: string) => page.screenshot({ path: test.info().outputPath(`${name}.png`) });
const row = (page: Page, name: string) => page.locator("[data-slot=project-row]", { hasText: name });
const calls = (page: Page, cmd: string) => page.evaluate((c) => window.__velmoraMock!.backend.callsOf(c).length, cmd);
const brightness = async (page: Page, id: string, file: "preview.png" | "thumb.jpg") => (await storedImage(page, id, file))?.brightness ?? -1;
const stored = (page: Page, id: string, name: string) => page.evaluate(([p, n]) => window.__velmoraMock!.store.file(p, n) ?? null, [id, name]);

test("an analysis started at 0 s keeps the earlier preview and thumbnail; it pauses, resumes and completes", async ({ page, servers }) => {
  test.setTimeout(90_000);
  const video = makeFrameCodeVideo(servers.fixtureDir, "semifinale.mp4", 20, 25);
  const white = jpegOfColour(servers.fixtureDir, "white");
  await openProjects(
    page,
    [{ id: "p1", name: "Semifinale", video_path: video.file, poi: { x: 40, y: 20, width: 200, height: 120 } }],
    [
      { projectId: "p1", name: "preview.png", content: white },
      { projectId: "p1", name: "thumb.jpg", content: white },
    ],
    () =>
      installFakeNativeRun(page, {
        rallies: [
          [2, 6],
          [10, 14],
        ],
        batchMs: 120,
      }),
  );
  await expect(row(page, "Semifinale").locator("img")).toHaveAttribute("src", `data:image/jpeg;base64,${white}`);
  await row(page, "Semifinale").click();
  // The stored rectangle is the one shown.
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  await expect.poll(() => page.evaluate(() => document.querySelector<HTMLElement>("[data-slot=roi-rect]")!.style.width)).not.toBe("");
  await page.getByRole("button", { name: "Analizza", exact: true }).click();
  await expect(page.locator("[data-slot=analysis-progress][data-kind=running]")).toBeVisible();
  // The stored preview is shown with the rectangle over it, at its place in the image.
  await expect(page.locator("[data-slot=analysis-preview] img")).toHaveAttribute("src", `data:image/jpeg;base64,${white}`);
  const overlay = await page.locator("[data-slot=analysis-preview-roi]").evaluate((el) => (el as HTMLElement).style.cssText);
  expect(overlay).toContain("left: 12.5%");
  expect(overlay).toContain("width: 62.5%");
  await page.getByRole("button", { name: "Metti in pausa" }).click();
  await expect(page.locator("[data-slot=analysis-progress][data-kind=paused]")).toBeVisible();
  await expect(page.getByRole("heading", { name: "Analisi in pausa" })).toBeVisible();
  await expect(page.locator("[data-slot=project-subtitle]")).toHaveText("Oggi · Analisi in pausa");
  await expect(row(page, "Semifinale").locator("[data-slot=progress-ring]")).toHaveAttribute("aria-label", /^Analisi in pausa al \d+%$/);
  const paused = await page.locator("[data-slot=analysis-percent]").textContent();
  await shot(page, "paused");
  expect((await page.evaluate(() => window.__velmoraClient!.commands.getProject("p1")))!.status).toBe("paused");

  await page.getByRole("button", { name: "Riprendi" }).click();
  await expect(page.locator("[data-slot=analysis-progress][data-kind=running]")).toBeVisible();
  expect(Number.parseInt(paused!, 10)).toBeGreaterThan(0);
  await expect(page.getByText("Timeline partita")).toBeVisible({ timeout: 40_000 });
  expect(await stored(page, "p1", "preview.png")).toBe(white);
  expect(await stored(page, "p1", "thumb.jpg")).toBe(white);
  // The run resumed after the stored frames rather than from the start.
  const starts = await page.evaluate(() =>
    window.__velmoraMock!.backend.callsOf("analysis_start").map((c) => (c.request as { startFrame: number }).startFrame),
  );
  expect(starts).toHaveLength(2);
  expect(starts[1]).toBeGreaterThan(0);

  // A re-analysis forgets the results and goes back to the play area, which stays stored.
  await page.getByRole("button", { name: "Impostazioni progetto" }).click();
  await page.getByRole("menuitem", { name: "Rianalizza" }).click();
  await expect(page.getByRole("heading", { name: "Ri-analizzare il progetto?" })).toBeVisible();
  await shot(page, "reanalyze-dialog");
  await page.getByRole("button", { name: "Ri-analizza" }).click();
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  const project = await page.evaluate(() => window.__velmoraClient!.commands.getProject("p1"));
  expect(project).toMatchObject({ status: "idle", progress: 0, results_json: null, has_poi: true });
});

test("thumbnails and previews of videos whose first second is black", async ({ page, servers }) => {
  test.setTimeout(90_000);
  const dir = servers.fixtureDir;
  // A twelfth of a 12 s video is past the black second; a tenth of a 4 s one is not.
  const long = makeVideo(dir, "black-start-12s.mp4", { seconds: 12, blackStart: true, width: 320, height: 180 });
  const short = makeVideo(dir, "black-start-4s.mp4", { seconds: 4, blackStart: true, width: 320, height: 180 });
  const plain = makeVideo(dir, "plain.mp4", { seconds: 4, width: 320, height: 180 });
  await openProjects(page, [
    { id: "long", name: "Lungo", video_path: long, created_at: "2026-01-03 10:00:00" },
    { id: "short", name: "Corto", video_path: short, created_at: "2026-01-02 10:00:00" },
    { id: "plain", name: "Normale", video_path: plain, created_at: "2026-01-01 10:00:00" },
  ]);
  // Made one after another from 10 % of each video, 320 px wide; the black one after its retries.
  for (const id of ["long", "short", "plain"]) await expect.poll(() => brightness(page, id, "thumb.jpg"), { timeout: 20_000 }).not.toBe(-1);
  expect(await brightness(page, "long", "thumb.jpg")).toBeGreaterThan(40);
  expect(await brightness(page, "short", "thumb.jpg")).toBeLessThan(8);
  expect(await brightness(page, "plain", "thumb.jpg")).toBeGreaterThan(40);
  await expect(row(page, "Lungo").locator("img")).toBeVisible();
  await shot(page, "thumbnails");

  // The preview comes from 0.1 s: black for both black-start videos. A black stored preview is
  // made again when the project is opened again; a good one is kept.
  for (const name of ["Corto", "Normale"]) {
    await row(page, name).click();
    await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  }
  await expect.poll(() => calls(page, "save_preview")).toBe(2);
  expect(await brightness(page, "short", "preview.png")).toBeLessThan(8);
  expect(await brightness(page, "plain", "preview.png")).toBeGreaterThan(40);
  await row(page, "Corto").click();
  await expect.poll(() => calls(page, "save_preview")).toBe(3);
  await row(page, "Normale").click();
  await expect(page.locator("[data-slot=roi-rect]")).toBeVisible();
  await page.waitForTimeout(500);
  expect(await calls(page, "save_preview")).toBe(3);
});

test("a video that is gone or cannot be decoded", async ({ page, servers }) => {
  const dir = servers.fixtureDir;
  const notVideo = path.join(dir, "appunti.mp4");
  writeFileSync(notVideo, "questo non è un video\n".repeat(100));
  const white = jpegOfColour(dir, "white");
  await openProjects(
    page,
    [
      { id: "gone", name: "Spostato", video_path: path.join(dir, "spostato.mp4"), created_at: "2026-01-03 10:00:00" },
      { id: "gone-stored", name: "Anteprima senza video", video_path: path.join(dir, "via.mp4"), created_at: "2026-01-02 10:00:00" },
      { id: "text", name: "Non video", video_path: notVideo, created_at: "2026-01-01 10:00:00" },
    ],
    [{ projectId: "gone-stored", name: "preview.png", content: white }],
  );
  for (const name of ["Spostato", "Anteprima senza video"]) {
    await row(page, name).click();
    await expect(page.getByRole("heading", { name: "Il video non è più disponibile" })).toBeVisible();
    await expect(page.getByText("Il file è stato spostato, rinominato o eliminato. Sceglilo di nuovo per continuare.")).toBeVisible();
    await expect(page.getByRole("button", { name: "Scegli di nuovo" })).toBeVisible();
  }
  await shot(page, "video-gone");
  await row(page, "Non video").click();
  await expect(page.locator("[data-slot=error-box]")).toHaveText("Questo file non si può usare come video. Formati supportati: MP4, MOV, WebM.");
  await expect(page.locator("[data-slot=play-area]")).toBeVisible();
  await shot(page, "video-undecodable");
});

test("a file that cannot be used as a video shows one state: its message, no loading text, a header that does not call it ready", async ({ page, servers }) => {
  const { noise, cut } = unusableVideos(servers.fixtureDir);
  await openProjects(page, [
    { id: "noise", name: "Byte a caso", video_path: noise, created_at: "2026-01-02 10:00:00" },
    { id: "cut", name: "Troncata", video_path: cut, created_at: "2026-01-01 10:00:00" },
  ]);
  for (const name of ["Byte a caso", "Troncata"]) {
    await row(page, name).click();
    await expect(page.locator("[data-slot=error-box]")).toHaveText("Questo file non si può usare come video. Formati supportati: MP4, MOV, WebM.");
    await expect(page.getByText("Questo file non si può usare come video.", { exact: false })).toHaveCount(1);
    await expect(page.getByText("Caricamento video...")).toHaveCount(0);
    await expect(page.locator("[data-slot=project-subtitle]")).toContainText("Da configurare");
    await expect(page.locator("[data-slot=project-subtitle]")).not.toContainText("Pronto per l'analisi");
    await shot(page, `video-unusable-${name === "Troncata" ? "truncated" : "noise"}`);
  }
});

test("the sidebar becomes a drawer in a narrow window", async ({ page }) => {
  await page.setViewportSize({ width: 700, height: 700 });
  await openProjects(page, [
    { id: "p1", name: "Finale" },
    { id: "p2", name: "Semifinale", created_at: "2020-01-01 00:00:00" },
  ]);
  const sidebar = page.getByRole("complementary", { name: "Menu progetti" });
  await expect(sidebar).toBeHidden();
  await page.getByRole("button", { name: "Apri menu progetti" }).click();
  await expect(sidebar).toBeVisible();
  await expect.poll(async () => (await sidebar.boundingBox())!.x).toBe(0);
  expect((await sidebar.boundingBox())!.width).toBe(272);
  await shot(page, "drawer");
  await page.locator("[data-slot=sidebar-backdrop]").click({ position: { x: 600, y: 300 } });
  await expect(sidebar).toBeHidden();
  await page.getByRole("button", { name: "Apri menu progetti" }).click();
  await row(page, "Semifinale").click();
  await expect(sidebar).toBeHidden();
  await expect(page.locator("[data-slot=project-title]")).toHaveText("Semifinale");
  await page.getByRole("button", { name: "Apri menu progetti" }).click();
  await page.getByRole("button", { name: "Chiudi menu progetti" }).click();
  await expect(sidebar).toBeHidden();
});

test("a corner lands where the pointer is let go, also when no move came before the release", async ({ page, servers }) => {
  const video = makeFrameCodeVideo(servers.fixtureDir, "semifinale.mp4", 20, 25);
  await openProjects(page, [{ id: "p1", name: "Semifinale", video_path: video.file, poi: { x: 40, y: 20, width: 200, height: 120 } }]);
  await row(page, "Semifinale").click();
  const rect = page.locator("[data-slot=roi-rect]");
  await expect.poll(() => rect.evaluate((el) => (el as HTMLElement).style.width)).not.toBe("");
  const before = (await rect.boundingBox())!;
  const handle = (await page.locator("[data-handle=se]").boundingBox())!;
  const at = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
  // The release comes 30 px right and 20 px down of the press, with no pointer move between.
  await page.locator("[data-handle=se]").evaluate((el, p) => {
    const init = { bubbles: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0 };
    el.dispatchEvent(new PointerEvent("pointerdown", { ...init, buttons: 1, clientX: p.x, clientY: p.y }));
    el.dispatchEvent(new PointerEvent("pointerup", { ...init, buttons: 0, clientX: p.x + 30, clientY: p.y + 20 }));
  }, at);
  await expect
    .poll(async () => {
      const after = (await rect.boundingBox())!;
      return [Math.round(after.x - before.x), Math.round(after.y - before.y), Math.round(after.width - before.width), Math.round(after.height - before.height)];
    })
    .toEqual([0, 0, 30, 20]);
});
