// A page of its own for the kit gallery (e2e/kit/gallery.tsx), styled by the export's stylesheet.
import { readFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import { bundleForPage } from "./bundle";
import { OUT_DIR } from "./paths";

/** Serves the gallery at /__kit from the test's own route and opens it. */
export async function openKitGallery(page: Page): Promise<void> {
  const index = readFileSync(path.join(OUT_DIR, "index.html"), "utf8");
  const sheets = [...index.matchAll(/<link rel="stylesheet" href="([^"]+)"/g)].map((m) => m[1]);
  const script = await bundleForPage("e2e/kit/gallery.tsx");
  await page.route("**/__kit", (route) =>
    route.fulfill({
      contentType: "text/html",
      body:
        `<!doctype html><html lang="it" class="dark"><head><meta charset="utf-8">` +
        sheets.map((href) => `<link rel="stylesheet" href="${href}">`).join("") +
        `</head><body><div id="kit"></div><script>${script.replace(/<\/script/g, "<\\/script")}</script></body></html>`,
    }),
  );
  await page.goto("/__kit");
  await page.waitForSelector("[data-slot=button]");
}
