import { defineConfig } from "@playwright/test";

// The real application under Xvfb, driven through WebKitWebDriver: `npm run window`
// (VELMORA_BINARY names the executable; build/test/velmora by default).
export default defineConfig({
  testDir: "e2e/window",
  testMatch: "**/*.e2e.ts",
  outputDir: "test-results/window",
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 120_000,
  reporter: "list",
});
