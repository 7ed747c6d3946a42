import path from "node:path";

import { defineConfig } from "vitest/config";

// Unit tests beside their modules: `npm test` (node environment; a DOM test starts with
// `// @vitest-environment jsdom`).
export default defineConfig({
  resolve: {
    alias: {
      "@": path.resolve(import.meta.dirname, "src"),
      "@test-support": path.resolve(import.meta.dirname, "test-support"),
    },
  },
  oxc: { jsx: { runtime: "automatic" } },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "test-support/**/*.test.ts"],
    environment: "node",
    restoreMocks: true,
    // Some tests make their fixtures with the ffmpeg program; on a loaded machine that takes
    // longer than the default 5 s.
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
