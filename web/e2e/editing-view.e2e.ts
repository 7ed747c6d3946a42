import { TIMELINE_HINT } from "../src/editor/timeline-card";
import { EXPORT_SOURCE_MISSING_TOOLTIP } from "../src/editor/timeline-tools";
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

  test("the hint says what the timeline does: a click on the background seeks and clears the selection", async ({ page }) => {
    await expect(page.locator("[data-slot=timeline-hint]")).toHaveText(TIMELINE_HINT);
    await page.locator("[data-slot=segment-list] button").nth(1).click();
    await expect(page.locator("[data-slot=segment-list] button").nth(1)).toHaveAttribute("data-selected", "true");
    const before = await storedIntervals(page);
    // The background at 7 s, between the second and the third interval (the first is 1 - 2.5 s).
    const first = (await page.locator("[data-slot=timeline-card] [data-interval-box]").first().boundingBox())!;
    const track = (await page.locator("[data-slot=timeline-card] [data-track]").boundingBox())!;
    await page.mouse.click(first.x + ((7 - 1) * first.width) / 1.5, track.y + track.height - 4);
    await expect.poll(() => playheadTime(page)).toBeCloseTo(7, 1);
    await expect(page.locator("[data-slot=segment-list] button[data-selected]")).toHaveCount(0);
    expect(await segmentRows(page)).toHaveLength(3);
    expect(await storedIntervals(page)).toEqual(before);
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

test("the timeline card's title, hint, tools, ruler and empty line never overlap at any width up to 1920 px", async ({ page, servers }) => {
  const { file } = makeFrameCodeVideo(servers.fixtureDir, "frames.mp4");
  await openEditingView(page, { video: file, analysis: [] });
  await expect(page.locator("[data-slot=timeline-empty]")).toBeVisible();
  const overlapsAt = (width: number) =>
    page.evaluate((w) => {
      const card = document.querySelector("[data-slot=timeline-card]")!;
      const named = (e: Element, name: string) => ({ name, r: e.getBoundingClientRect() });
      const parts = [
        ...[
          ...card.querySelectorAll("[data-slot=timeline-title], [data-slot=timeline-hint], [data-slot=timeline-tools] button, [data-slot=timeline-empty]"),
        ].map((e) => named(e, e.getAttribute("aria-label") || e.textContent!.trim().slice(0, 20))),
        ...[...card.querySelectorAll("[data-ruler] span")].map((e) => named(e, `label ${e.textContent}`)),
        named(card.querySelector("[data-playhead]")!, "knob"),
      ].filter((p) => p.r.width > 0);
      const found: string[] = [];
      for (let i = 0; i < parts.length; i++)
        for (let j = i + 1; j < parts.length; j++) {
          const [a, b] = [parts[i], parts[j]];
          const ruler = /^(label|knob)/.test(a.name) && /^(label|knob)/.test(b.name);
          const x = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
          const y = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
          if (!ruler && x > 0.5 && y > 0.5) found.push(`${w}px: ${a.name} / ${b.name}`);
        }
      return found;
    }, width);
  const found: string[] = [];
  // The editor here fills the page; beside the sidebar its card is narrower still, down to about
  // 700 px at the minimum window.
  for (let width = 680; width <= 1920; width += 20) {
    await page.setViewportSize({ width, height: 800 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    found.push(...(await overlapsAt(width)));
  }
  expect(found).toEqual([]);
});

test("a project whose video is gone claims no length and offers no export", async ({ page, servers }) => {
  await openEditingView(page, { video: `${servers.fixtureDir}/non-ce-piu.mp4`, analysis: ANALYSIS, waitForVideo: false });
  await expect(page.getByText("File sorgente non più disponibile")).toBeVisible();
  await expect(page.locator("[data-slot=segment-list] button")).toHaveCount(3);
  await expect(page.locator("[data-slot=edit-summary]")).toContainText("Durata sorgente—");
  await expect(page.locator("[data-slot=edit-summary]")).toContainText("Riduzione—");
  await expect(page.locator("[data-slot=edit-summary]")).not.toContainText("00:00");
  const exportButton = page.getByRole("button", { name: "Esporta", exact: true });
  await expect(exportButton).toBeDisabled();
  await expect(page.getByRole("button", { name: "Apri menu esportazione" })).toBeDisabled();
  await exportButton.hover({ force: true });
  await expect(page.locator("[data-slot=tooltip-content][data-open]")).toHaveText(EXPORT_SOURCE_MISSING_TOOLTIP);
  await exportButton.click({ force: true });
  await expect(page.getByRole("dialog", { name: "Esportazione video" })).toHaveCount(0);
  expect(await page.evaluate(() => window.__velmoraMock!.backend.callsOf("export_trimmed_video").length)).toBe(0);
  await page.screenshot({ path: test.info().outputPath("editing-view-source-gone.png") });
});
