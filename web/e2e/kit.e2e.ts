import { openKitGallery } from "./support/kit-page";
import { expect, test } from "./support/test";

// --fg is written in Lab where the browser has Lab colours.
const WHITE = /^(rgb\(255, 255, 255\)|lab\(100 0 0\))$/;

test.describe("the kit", () => {
  test.beforeEach(async ({ page }) => openKitGallery(page));

  test("buttons take the token colours and heights of their variants and sizes", async ({ page }) => {
    const style = (selector: string) =>
      page
        .locator(selector)
        .first()
        .evaluate((el) => {
          const s = getComputedStyle(el);
          return { bg: s.backgroundColor, color: s.color, height: el.getBoundingClientRect().height, size: s.fontSize };
        });
    expect(await style("[data-variant=default][data-size=default]")).toMatchObject({ bg: WHITE, color: "rgb(15, 15, 15)", height: 32, size: "13px" });
    expect(await style("[data-variant=secondary][data-size=lg]")).toMatchObject({ bg: "rgb(46, 46, 46)", height: 36 });
    expect(await style("[data-variant=ghost][data-size=xs]")).toMatchObject({ height: 24, size: "12px" });
    expect(await style("[data-variant=destructive][data-size=sm]")).toMatchObject({ height: 28 });
    await page.screenshot({ path: test.info().outputPath("kit-buttons.png") });
  });

  test("a menu is as wide as a wide trigger and at least 8rem from a narrow one", async ({ page }) => {
    await page.getByRole("button", { name: "Menu largo" }).click();
    const wide = page.locator("[data-slot=dropdown-menu-content]");
    await expect(wide).toBeVisible();
    await expect.poll(async () => Math.round((await wide.boundingBox())!.width)).toBe(260);
    await page.screenshot({ path: test.info().outputPath("kit-menu.png") });
    await page.keyboard.press("Escape");
    await expect(wide).toHaveCount(0);
    await page.getByRole("button", { name: "…" }).click();
    const narrow = page.locator("[data-slot=dropdown-menu-content]");
    await expect(narrow).toBeVisible();
    await expect.poll(async () => Math.round((await narrow.boundingBox())!.width)).toBe(128);
  });

  test("the dialog opens over a backdrop with its close button and closes again", async ({ page }) => {
    await page.getByRole("button", { name: "Apri finestra" }).click();
    const dialog = page.locator("[data-slot=dialog-content]");
    await expect(dialog).toBeVisible();
    await expect(page.locator("[data-slot=dialog-overlay]")).toBeVisible();
    await expect(dialog.getByText("Rinomina progetto")).toBeVisible();
    await page.waitForTimeout(200);
    await page.screenshot({ path: test.info().outputPath("kit-dialog.png") });
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
  });

  test("tooltip and toasts show on their light and dark surfaces", async ({ page }) => {
    await page.getByRole("button", { name: "Suggerimento" }).hover();
    const tip = page.locator("[data-slot=tooltip-content]");
    await expect(tip).toBeVisible();
    expect(await tip.evaluate((el) => getComputedStyle(el).backgroundColor)).toMatch(WHITE);
    await page.getByRole("button", { name: "Avviso" }).click();
    await page.getByRole("button", { name: "Errore" }).click();
    await expect(page.getByText("Esportazione completata")).toBeVisible();
    await expect(page.getByText("Disco pieno")).toBeVisible();
    await page.waitForTimeout(400);
    await page.screenshot({ path: test.info().outputPath("kit-toasts.png") });
  });

  test("with reduced motion the indeterminate bar stands still at half width", async ({ page }) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    const bar = page.getByTestId("indeterminate");
    const { width, animation } = await bar.evaluate((el) => ({
      width: el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width,
      animation: getComputedStyle(el).animationName,
    }));
    expect(width).toBeCloseTo(0.5, 2);
    expect(animation).toBe("none");
  });

  test("a bar whose value moves on every frame keeps up with it", async ({ page }) => {
    // Each new value starts the width's transition again from where the fill is; a curve that
    // starts flat leaves the fill near zero for as long as the value keeps moving.
    const shown = await page.getByTestId("progress").evaluate(
      (el) =>
        new Promise<{ value: number; fill: number }>((resolve) => {
          (window as unknown as { __growProgress: (to: number, ms: number) => void }).__growProgress(100, 4000);
          setTimeout(() => {
            resolve({
              value: Number(el.getAttribute("aria-valuenow")),
              fill: (100 * el.firstElementChild!.getBoundingClientRect().width) / el.getBoundingClientRect().width,
            });
          }, 2000);
        }),
    );
    expect(shown.value).toBeLessThan(100);
    expect(shown.fill).toBeGreaterThan(shown.value / 2);
  });
});

test("on a touch device the type scale grows and primary buttons are 50 px high", async ({ browser, servers }) => {
  const context = await browser.newContext({ hasTouch: true, isMobile: true, viewport: { width: 900, height: 700 }, baseURL: servers.app.url });
  const page = await context.newPage();
  await openKitGallery(page);
  const sizes = await page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    return { body: root.getPropertyValue("--fs-body").trim(), primary: root.getPropertyValue("--btn-primary-h").trim() };
  });
  expect(sizes).toEqual({ body: "17px", primary: "50px" });
  await context.close();
});
