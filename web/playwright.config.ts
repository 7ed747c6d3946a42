import { defineConfig } from "@playwright/test";

// Browser tests against the static export (`npm run build` first): `npm run e2e`.
export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.e2e.ts",
  testIgnore: "window/**",
  outputDir: "test-results",
  fullyParallel: true,
  workers: process.env.CI ? 2 : undefined,
  retries: 0,
  // Some tests run whole analyses on a software GPU; a loaded machine needs room.
  timeout: 120_000,
  reporter: process.env.CI ? "list" : [["list"]],
  use: {
    viewport: { width: 1280, height: 800 },
    locale: "it-IT",
    trace: "off",
  },
});
