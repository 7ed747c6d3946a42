import { installMockBridge } from "./support/mock-bridge";
import { answerConsent, expect, openApp, test } from "./support/test";

// The consent dialog of a first start lies over the page; these tests answer it first.

test("the title bar: drag areas, and the window buttons at the right end", async ({ page }) => {
  await installMockBridge(page);
  await openApp(page);
  await answerConsent(page);
  const bar = page.locator("[data-slot=title-bar]");
  const box = (await bar.boundingBox())!;
  expect(box.height).toBe(32); // 2rem, its bottom border inside
  expect(box.y).toBe(0);
  const names = ["Riduci a icona", "Ingrandisci finestra", "Chiudi finestra"];
  const boxes = await Promise.all(names.map((name) => page.getByRole("button", { name }).boundingBox()));
  for (const b of boxes) {
    expect(b!.width).toBe(40);
    expect(b!.height).toBe(31); // the bar above its border
  }
  expect(boxes[2]!.x + 40).toBe(1280);
  const look = await page.getByRole("button", { name: "Chiudi finestra" }).evaluate((b) => getComputedStyle(b).color);
  expect(look).toBe("rgb(160, 160, 165)");
  await page.getByRole("button", { name: "Chiudi finestra" }).hover();
  await expect.poll(() => page.getByRole("button", { name: "Chiudi finestra" }).evaluate((b) => getComputedStyle(b).backgroundColor)).toBe("rgb(239, 68, 68)");
  await page.getByRole("button", { name: "Riduci a icona" }).hover();
  await expect.poll(() => page.getByRole("button", { name: "Riduci a icona" }).evaluate((b) => getComputedStyle(b).backgroundColor)).toBe("rgb(28, 28, 31)");
  expect(await page.locator("[data-slot=title-bar] [data-velmora-drag-region]").count()).toBe(2);
  // The application page fills the rest of the window below the bar.
  const pageBox = (await page.locator("[data-slot=application-page]").boundingBox())!;
  expect(pageBox.y).toBe(32);
  expect(pageBox.y + pageBox.height).toBe(800);
  await page.screenshot({ path: test.info().outputPath("title-bar.png") });
});

test("an update ready to install shows the button with its tooltip", async ({ page }) => {
  await installMockBridge(page);
  await page.addInitScript(() =>
    window.__velmoraMock!.backend.add("plugin:updater|check", () => ({
      rid: 1,
      currentVersion: "0.1.0",
      version: "0.2.0",
      date: "",
      body: "",
    })),
  );
  await page.addInitScript(() => window.__velmoraMock!.backend.add("plugin:updater|download", () => null));
  await openApp(page);
  await answerConsent(page);
  const button = page.getByRole("button", { name: "Aggiorna" });
  await expect(button).toBeVisible();
  const b = (await button.boundingBox())!;
  expect(b.height).toBe(24);
  const minimise = (await page.getByRole("button", { name: "Riduci a icona" }).boundingBox())!;
  expect(minimise.x - (b.x + b.width)).toBe(4);
  expect(await button.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(0, 197, 115)");
  await button.hover();
  await expect(page.getByText("Installa la versione 0.2.0")).toBeVisible();
  await page.screenshot({ path: test.info().outputPath("update-button.png") });
});

test("the consent dialog's look", async ({ page }) => {
  await installMockBridge(page);
  await openApp(page);
  const dialog = page.locator("[data-slot=analytics-consent]");
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Informativa privacy" })).toBeVisible();
  // Nothing overflows the popup sideways.
  expect(await dialog.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
  await page.screenshot({ path: test.info().outputPath("consent-dialog.png") });
});
