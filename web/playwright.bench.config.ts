import { defineConfig } from "@playwright/test";

// Benchmarks of the in-window engine against the static export (`npm run build` first): `npm run bench`.
export default defineConfig({
  testDir: "bench",
  testMatch: "**/*.bench.ts",
  outputDir: "test-results/bench",
  workers: 1,
  retries: 0,
  reporter: "list",
});
