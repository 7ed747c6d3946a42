// Pages of the tests' own (a bundled entry module in an empty document), answered by a route on
// the application's origin and styled by the export's stylesheets.
import { readFileSync } from "node:fs";
import path from "node:path";

import type { Page } from "@playwright/test";

import { bundleForPage } from "./bundle";
import { OUT_DIR } from "./paths";

/** Answers requests matching `url` with a page that runs `entry` (relative to web/) over `<div id={rootId}>`. */
export async function routeTestPage(page: Page, url: string, entry: string, rootId: string): Promise<void> {
  const index = readFileSync(path.join(OUT_DIR, "index.html"), "utf8");
  const sheets = [...index.matchAll(/<link rel="stylesheet" href="([^"]+)"/g)].map((m) => m[1]);
  const script = await bundleForPage(entry);
  await page.route(url, (route) =>
    route.fulfill({
      contentType: "text/html",
      body:
        `<!doctype html><html lang="it" class="dark"><head><meta charset="utf-8">` +
        sheets.map((href) => `<link rel="stylesheet" href="${href}">`).join("") +
        `</head><body><div id="${rootId}"></div><script>${script.replace(/<\/script/g, "<\\/script")}</script></body></html>`,
    }),
  );
}
