// The project's log list and dialogs in chromium: the virtual log list with 10,000 entries, the
// log dialog of an interrupted analysis, and the rename dialog.
import type { Page } from "@playwright/test";

import { makeFrameCodeVideo } from "./support/frame-code-video";
import { openProjects } from "./support/project-pages";
import { expect, test } from "./support/test";
import { routeTestPage } from "./support/test-page";

const shot = (page: Page, name: string) => page.screenshot({ path: test.info().outputPath(`${name}.png`) });
const scroller = (page: Page) => page.locator("[data-slot=analysis-log-list]");
const drawnRows = (page: Page) => page.locator("[data-slot=analysis-log-row]").count();
const scrollTop = (page: Page) => scroller(page).evaluate((el) => el.scrollTop);
const bottom = (page: Page) => scroller(page).evaluate((el) => el.scrollHeight - el.clientHeight);

test("the log list draws the rows in view and 30 on each side, and follows the end unless scrolled up", async ({ page }) => {
  await routeTestPage(page, "**/__log-list", "e2e/projects/log-list-harness.tsx", "root");
  await page.goto("/__log-list");
  await expect(scroller(page)).toBeVisible();
  // At the end, where it starts: 20 rows in view and 30 above.
  expect(await scroller(page).evaluate((el) => [el.clientHeight, el.scrollHeight])).toEqual([440, 220_000]);
  await expect.poll(() => scrollTop(page)).toBe(await bottom(page));
  expect(await drawnRows(page)).toBe(50);
  await expect(page.locator("[data-slot=analysis-log-row]").last()).toContainText("riga 9999");

  await scroller(page).evaluate((el) => (el.scrollTop = 5000 * 22));
  await expect(page.locator("[data-slot=analysis-log-row]").first()).toContainText("riga 4970");
  expect(await drawnRows(page)).toBe(80);
  await page.evaluate(() => window.__logHarness!.append(5));
  await page.waitForTimeout(100);
  expect(await scrollTop(page)).toBe(5000 * 22);

  await scroller(page).evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.evaluate(() => window.__logHarness!.append(5));
  await expect.poll(() => scrollTop(page)).toBe(10_010 * 22 - 440);
  expect(await bottom(page)).toBe(10_010 * 22 - 440);
  await expect(page.locator("[data-slot=analysis-log-row]").last()).toContainText("riga 10009");
});

test("the log of an interrupted analysis, and renaming through the dialog", async ({ page, servers }) => {
  const video = makeFrameCodeVideo(servers.fixtureDir, "finale-4s.mp4", 4, 25);
  const logs = Array.from({ length: 40 }, (_, i) => ({ time: new Date(Date.UTC(2026, 11, 15, 9, 0, i)).toISOString(), message: `[ENGINE] riga ${i}` }));
  await openProjects(
    page,
    [{ id: "p1", name: "Finale", status: "error", progress: 12, video_path: video.file }],
    [{ projectId: "p1", name: "logs.json", content: JSON.stringify(logs) }],
  );
  await page.locator("[data-slot=project-row]").click();
  await expect(page.getByRole("heading", { name: "Analisi interrotta" })).toBeVisible();
  await expect(page.locator("[data-slot=error-box]")).toHaveText("L'analisi si è interrotta prima della fine.");
  await page.getByRole("button", { name: "Impostazioni progetto" }).click();
  await expect(page.locator("#settings-popover")).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Rianalizza" })).toHaveAttribute("aria-disabled", "true");
  await shot(page, "settings-menu");
  await page.getByRole("menuitem", { name: "Log di analisi" }).click();
  const dialog = page.getByRole("dialog", { name: "Log di analisi" });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByText("YOLO · GPU locale")).toBeVisible();
  await expect(dialog.locator("[data-slot=analysis-log-row]").last()).toContainText("[ENGINE] riga 39");
  await page.waitForTimeout(200);
  await shot(page, "log-dialog");
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();

  await page.getByRole("button", { name: "Impostazioni progetto" }).click();
  await page.getByRole("menuitem", { name: "Rinomina" }).click();
  const rename = page.getByRole("dialog", { name: "Rinomina progetto" });
  const field = rename.getByRole("textbox", { name: "Nome del progetto" });
  await expect(field).toBeFocused();
  await field.fill("   ");
  await field.press("Enter");
  await expect(rename.getByText("Il nome non può essere vuoto.")).toBeVisible();
  await page.waitForTimeout(200);
  await shot(page, "rename-dialog");
  await field.fill("Finale maschile");
  await rename.getByRole("button", { name: "Conferma" }).click();
  await expect(rename).toBeHidden();
  await expect(page.locator("[data-slot=project-title]")).toHaveText("Finale maschile");
  await expect(page.locator("[data-slot=project-row]")).toContainText("Finale maschile");
});
