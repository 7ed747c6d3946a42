import { installMockBridge } from "./support/mock-bridge";
import { answerConsent, expect, openApp, test } from "./support/test";

const KEY = "cpu|linux|x86_64|model 4096 1767225600|app 0.1.0";

const record = {
  testedAt: "2026-12-15T05:36:00.000Z",
  native: { available: true, throughput: 24.56, label: "CPU", sessions: 2 },
  webview: { available: true, throughput: 9.31, label: "WebGPU (cpu)", workers: 2, maxScoreDiff: 0.0123 },
  recommended: "native",
  userChoice: null,
  key: KEY,
};

test("the engine menu shows the stored test and takes the user's choice", async ({ page }) => {
  await installMockBridge(page, { engineKey: KEY, engineRecord: record });
  await openApp(page);
  await answerConsent(page);
  await page.getByRole("button", { name: "Engine di analisi" }).click();
  const menu = page.locator("[data-slot=engine-menu]");
  await expect(menu).toBeVisible();
  await expect(menu.getByText("Ultimo test: 15/12/2026,", { exact: false })).toBeVisible();
  await expect(menu.getByRole("menuitemradio", { name: /Nativo/ })).toHaveAttribute("aria-checked", "true");
  await expect(menu.getByText("Consigliato", { exact: true })).toBeVisible();
  await expect(menu.getByText("24,6 inf/s")).toBeVisible();
  await expect(menu.getByText("CPU, 2 sessioni")).toBeVisible();
  await expect(menu.getByText("WebGPU (cpu), 2 worker")).toBeVisible();
  await expect(menu.getByRole("menuitemcheckbox", { name: "Statistiche anonime d'uso" })).toHaveAttribute("aria-checked", "false");
  await expect(menu.getByText("Versione 0.1.0 beta")).toBeVisible();
  await expect.poll(async () => Math.round((await menu.boundingBox())!.width)).toBe(320);
  await page.waitForTimeout(200);
  await page.screenshot({ path: test.info().outputPath("engine-menu.png") });
  // A highlighted item keeps its texts readable on the accent.
  await menu.getByRole("menuitemradio", { name: /Nativo/ }).hover();
  await page.waitForTimeout(150);
  await page.screenshot({ path: test.info().outputPath("engine-menu-highlighted.png") });

  await menu.getByRole("menuitemradio", { name: /WebView/ }).click();
  await expect(menu.getByText("(scelto da te)")).toBeVisible();
  await expect(menu).toBeVisible();
  const stored = await page.evaluate(() => window.__velmoraMock!.engine.stored as { userChoice: string });
  expect(stored.userChoice).toBe("webview");
});

test("a first start prepares the model with a toast that hides into the sidebar and ends as ready", async ({ page }) => {
  await installMockBridge(page, { engineKey: KEY, engineRecord: null, benchmarkStepMs: 600 });
  await openApp(page);
  await answerConsent(page);
  const toast = page.locator("[data-slot=model-preparation-toast]");
  // The test starts by itself 3 s after the page.
  await expect(toast).toBeVisible({ timeout: 8000 });
  await expect(toast.getByText("Ottimizzazione del modello per questo dispositivo.")).toBeVisible();
  await expect(toast.getByRole("progressbar")).toHaveAttribute("aria-valuenow", /^(2[5-9]|[3-9]\d)$/, { timeout: 5000 });
  await page.waitForTimeout(250);
  await page.screenshot({ path: test.info().outputPath("model-preparation-toast.png") });

  await page.getByRole("button", { name: "Engine di analisi" }).click();
  await expect(page.locator("[data-slot=engine-menu]").getByRole("menuitem", { name: "Test in corso…" })).toHaveAttribute("aria-disabled", "true");
  await page.waitForTimeout(200);
  await page.screenshot({ path: test.info().outputPath("engine-menu-testing.png") });
  await page.keyboard.press("Escape");

  await toast.getByRole("button", { name: "Chiudi" }).click();
  await expect(toast).toHaveCount(0);
  const indicator = page.getByRole("button", { name: "Preparazione del modello in corso" });
  await expect(indicator).toHaveText(/^\d+%$/);
  await page.screenshot({ path: test.info().outputPath("model-preparation-indicator.png") });
  await indicator.click();
  await expect(toast).toBeVisible();

  await expect(page.getByText("Modello pronto")).toBeVisible({ timeout: 15_000 });
  await expect(page.getByText("Le analisi usano il motore più veloce di questo dispositivo.")).toBeVisible();
  await expect(indicator).toHaveCount(0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: test.info().outputPath("model-ready-toast.png") });
  const stored = await page.evaluate(() => window.__velmoraMock!.engine.stored as { key: string; recommended: string });
  expect(stored).toMatchObject({ key: KEY, recommended: "native" });
});
