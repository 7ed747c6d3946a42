import { openEditingView, PROJECT_ID, playheadTime, segmentRows, storedIntervals } from "./support/editing-view-page";
import { makeFrameCodeVideo } from "./support/frame-code-video";
import { expect, test } from "./support/test";

const ANALYSIS = [
  { start: 1, end: 2.5 },
  { start: 4, end: 6 },
  { start: 8, end: 10 },
];
const STORED = [
  { start: 1, end: 2.5 },
  { start: 4.5, end: 6 },
  { start: 8, end: 10 },
];

test.describe("the editing view", () => {
  test.beforeEach(async ({ page, servers }) => {
    const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
    await openEditingView(page, { video: file, analysis: ANALYSIS, stored: STORED });
  });

  test("shows the stored list on the video, saves an edit, and undoes it", async ({ page }) => {
    expect(await segmentRows(page)).toEqual(["10:01 – 0:021,5 s", "20:04 – 0:061,5 s", "30:08 – 0:102,0 s"]);
    await expect(page.locator("[data-slot=edit-summary]")).toContainText("Durata sorgente00:12");
    await expect(page.locator("[data-slot=edit-summary]")).toContainText("Riduzione58%");
    await expect.poll(() => playheadTime(page)).toBeCloseTo(1, 1);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: test.info().outputPath("editing-view.png") });

    // Split the second interval at the playhead.
    await page.locator("[data-slot=segment-list] button").nth(1).click();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => playheadTime(page)).toBeGreaterThan(4.5);
    await page.getByRole("button", { name: "Dividi" }).click();
    await expect(page.locator("[data-slot=segment-list] button")).toHaveCount(4);
    await expect(page.locator("[data-slot=save-badge]")).toHaveText("Salvato");
    await expect.poll(() => storedIntervals(page).then((l) => l?.length)).toBe(4);
    await page.screenshot({ path: test.info().outputPath("editing-view-split.png") });

    await page.getByRole("button", { name: "Annulla" }).click();
    await expect(page.locator("[data-slot=segment-list] button")).toHaveCount(3);
    await expect.poll(() => storedIntervals(page)).toEqual(STORED);
    await expect(page.locator("[data-slot=save-badge]")).toHaveCount(0, { timeout: 3000 });
  });

  test("the tools' tooltips show their shortcuts", async ({ page }) => {
    await page.getByRole("button", { name: "Dividi" }).hover();
    await expect(page.locator("[data-slot=tooltip-content][data-open]")).toHaveText("Dividi Ctrl B");
    await page.getByRole("button", { name: "Esporta", exact: true }).hover();
    await expect(page.locator("[data-slot=tooltip-content][data-open]")).toHaveText("Esporta il montaggio come .mp4");
  });

  test("exports the whole edit: progress dialog, then the toast with the reveal action", async ({ page }) => {
    await page.evaluate(() => {
      window.__velmoraMock!.desktop.savePath = "/home/anna/Video/Finale.mp4";
      (window as { __release?: () => void }).__release = window.__velmoraMock!.desktop.holdExports();
    });
    await page.getByRole("button", { name: "Esporta", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Esportazione video" });
    await expect(dialog).toContainText("Analisi del video sorgente...");
    await expect(dialog).toContainText("0/4");
    await expect(dialog).toContainText("—");
    await expect(page.getByRole("button", { name: "Esporta", exact: true })).toBeDisabled();
    await page.screenshot({ path: test.info().outputPath("export-progress.png") });
    const proposed = await page.evaluate(() => window.__velmoraMock!.desktop.saveDialogs[0].defaultPath);
    expect(proposed).toMatch(/^Finale- A-B-\d{12}\.mp4$/);

    await page.evaluate(() => (window as { __release?: () => void }).__release!());
    await expect(dialog).toHaveCount(0);
    const toast = page.locator("[data-sonner-toast]");
    await expect(toast).toContainText("Esportazione completata");
    await expect(toast).toContainText("Finale.mp4");
    await expect(toast).toHaveAttribute("data-mounted", "true");
    await page.waitForTimeout(500);
    await page.screenshot({ path: test.info().outputPath("export-done.png") });
    await toast.getByRole("button", { name: "Mostra nella cartella" }).click();
    await expect.poll(() => page.evaluate(() => window.__velmoraMock!.desktop.revealed)).toEqual(["/home/anna/Video/Finale.mp4"]);
    const notified = await page.evaluate(() => window.__velmoraMock!.desktop.notifications);
    expect(notified).toEqual([{ title: "Esportazione completata", body: "Finale: A/B · Finale.mp4" }]);
  });

  test("exports the selected segments in the order they were picked, after the confirmation", async ({ page }) => {
    const box = (i: number) => page.locator(`[data-interval-box][data-index='${i}']`);
    await box(2).click();
    await box(0).click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "Apri menu esportazione" }).click();
    await page.getByRole("menuitem", { name: "Esporta segmenti" }).click();
    const confirm = page.getByRole("dialog", { name: "Esporta segmenti selezionati" });
    await expect(confirm).toContainText("Sei sicuro di voler esportare solo i segmenti selezionati?");
    await page.screenshot({ path: test.info().outputPath("export-confirm.png") });
    await confirm.getByRole("button", { name: "Esporta" }).click();
    await expect(page.locator("[data-sonner-toast]")).toContainText("Esportazione completata");
    const call = await page.evaluate(() => window.__velmoraMock!.backend.callsOf("export_trimmed_video")[0]);
    expect(call).toMatchObject({ projectId: PROJECT_ID, selectedIndices: [2, 0] });
    const proposed = await page.evaluate(() => window.__velmoraMock!.desktop.saveDialogs[0].defaultPath);
    expect(proposed).toMatch(/^Finale- A-B-segmenti-\d{12}\.mp4$/);
  });

  test("a failed export stays in the dialog with its error until Chiudi", async ({ page }) => {
    await page.evaluate(() => window.__velmoraMock!.backend.fail("export_trimmed_video", "ffmpeg exited with Some(1)"));
    await page.getByRole("button", { name: "Esporta", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Esportazione video" });
    await expect(dialog).toContainText("Esportazione non riuscita");
    await expect(dialog.getByRole("alert")).toHaveText("ffmpeg exited with Some(1)");
    await page.screenshot({ path: test.info().outputPath("export-failed.png") });
    await dialog.getByRole("button", { name: "Chiudi" }).click();
    await expect(dialog).toHaveCount(0);
  });
});

test("a narrow window with a mouse puts the side panel under the player", async ({ page, servers }) => {
  await page.setViewportSize({ width: 700, height: 800 });
  const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
  await openEditingView(page, { video: file, analysis: ANALYSIS });
  const player = (await page.locator("[data-slot=player-cell]").boundingBox())!;
  const side = (await page.locator("[data-slot=side-panel]").boundingBox())!;
  expect(side.y).toBeGreaterThanOrEqual(player.y + player.height - 1);
  await expect(page.getByText("Trascina i bordi per regolare")).toBeHidden();
  await page.screenshot({ path: test.info().outputPath("editing-view-narrow.png") });
});
