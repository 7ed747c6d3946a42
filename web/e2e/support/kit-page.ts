// A page of its own for the kit gallery (e2e/kit/gallery.tsx), styled by the export's stylesheet.
import type { Page } from "@playwright/test";

import { routeTestPage } from "./test-page";

/** Serves the gallery at /__kit from the test's own route and opens it. */
export async function openKitGallery(page: Page): Promise<void> {
  await routeTestPage(page, "**/__kit", "e2e/kit/gallery.tsx", "kit");
  await page.goto("/__kit");
  await page.waitForSelector("[data-slot=button]");
}
