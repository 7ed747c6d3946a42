// The browser tests' `test`: Debian's chromium with the static export on a loopback server,
// velvideo.localhost sent to a loopback range server (no other host resolves), a folder for
// ffmpeg-made fixtures, and a check that no page error or policy violation happened.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { test as base, expect, type Browser } from "@playwright/test";

import { OUT_DIR } from "./paths";
import { startRangeServer } from "./range-server";
import { startStaticServer, type RunningServer } from "./static-server";

export const CHROMIUM = process.env.VELMORA_CHROMIUM ?? "/usr/bin/chromium";

export interface Servers {
  app: RunningServer;
  videos: RunningServer;
  /** Where tests put their fixtures; only files under it are served as videos. */
  fixtureDir: string;
}

/** Chromium's flags for a closed network, with the video host sent to the range server. */
export function chromiumArgs(videoPort: number): string[] {
  return [
    `--host-resolver-rules=MAP velvideo.localhost 127.0.0.1:${videoPort}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--no-first-run",
    "--autoplay-policy=no-user-gesture-required",
  ];
}

export const test = base.extend<{ pageProblems: string[] }, { servers: Servers; browser: Browser }>({
  servers: [
    async ({}, use) => {
      const fixtureDir = mkdtempSync(path.join(os.tmpdir(), "velmora-e2e-"));
      const app = await startStaticServer(OUT_DIR);
      const videos = await startRangeServer(fixtureDir);
      await use({ app, videos, fixtureDir });
      await Promise.all([app.close(), videos.close()]);
      rmSync(fixtureDir, { recursive: true, force: true });
    },
    { scope: "worker" },
  ],
  browser: [
    async ({ playwright, servers }, use) => {
      const browser = await playwright.chromium.launch({ executablePath: CHROMIUM, args: chromiumArgs(servers.videos.port) });
      await use(browser);
      await browser.close();
    },
    { scope: "worker" },
  ],
  baseURL: async ({ servers }, use) => use(servers.app.url),
  // Page errors and policy violations fail the test that caused them.
  pageProblems: [
    async ({ page }, use) => {
      const problems: string[] = [];
      page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
      page.on("console", (m) => {
        if (m.type() === "error" && /Content Security Policy|Refused to/.test(m.text())) problems.push(m.text());
      });
      await use(problems);
      expect(problems, "page errors and policy violations").toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };

/** Opens a page of the application and waits until it has hydrated (its client is lent to tests). */
export async function openApp(page: import("@playwright/test").Page, url = "/"): Promise<void> {
  await page.goto(url);
  await page.waitForFunction(() => window.__velmoraClient !== undefined);
}

/** Answers "No, grazie" to the consent dialog of a first start, which lies over the page. */
export async function answerConsent(page: import("@playwright/test").Page): Promise<void> {
  await page.getByRole("button", { name: "No, grazie" }).click();
  await expect(page.getByText("Aiutaci a migliorare Velmora")).toBeHidden();
}
