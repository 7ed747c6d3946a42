import { installMockBridge } from "./support/mock-bridge";
import { expect, openApp, test } from "./support/test";

test("the application page renders in the kit's look with the mock bridge", async ({ page }) => {
  await installMockBridge(page, {
    projects: [
      { name: "Finale", created_at: "2026-01-02 10:00:00" },
      { name: "Semifinale", created_at: "2026-01-01 10:00:00" },
    ],
  });
  await page.goto("/");
  await expect(page.locator("[data-slot=project-row]")).toHaveText([/^Finale/, /^Semifinale/]);
  await expect(page).toHaveTitle("Velmora Studio");
  const look = await page.evaluate(() => {
    const body = getComputedStyle(document.body);
    return { background: body.backgroundColor, color: body.color, font: body.fontFamily, lang: document.documentElement.lang };
  });
  expect(look.background).toBe("rgb(15, 15, 15)");
  expect(look.font.startsWith("Inter")).toBe(true);
  expect(look.lang).toBe("it");
  expect(await page.evaluate(() => document.fonts.check('14px "Inter"'))).toBe(true);
});

test("outside the application the page lists no project and says why in the console", async ({ page }) => {
  const warnings: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "warning") warnings.push(m.text());
  });
  await page.goto("/");
  await expect(page.getByText("Nessun progetto")).toBeVisible();
  await expect.poll(() => warnings).toContainEqual(expect.stringContaining("[Sidebar] Could not load projects"));
});

test("a failed command is logged with [DB] and reaches the caller as the same text", async ({ page }) => {
  await installMockBridge(page);
  const warnings: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "warning") warnings.push(m.text());
  });
  await page.addInitScript(() => window.__velmoraMock!.backend.fail("get_projects", "Failed to open database: disk full"));
  await openApp(page);
  await expect(page.getByText("Nessun progetto")).toBeVisible();
  const caught = await page.evaluate(() => window.__velmoraClient!.commands.getLogs("x/y").catch((e: unknown) => e));
  expect(caught).toBe("Invalid project id");
  await expect.poll(() => warnings).toContainEqual(expect.stringContaining("[DB] invoke(get_projects) failed: Failed to open database: disk full"));
  expect(warnings).toContainEqual(expect.stringContaining("[DB] invoke(get_logs) failed: Invalid project id"));
  expect(warnings).toContainEqual(expect.stringContaining("[Sidebar] Could not load projects Failed to open database: disk full"));
});
