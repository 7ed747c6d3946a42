import type { EngineTestState } from "../src/runs/engine-selection-store";
import { test } from "./support/engine";
import { installMockBridge } from "./support/mock-bridge";
import { expect } from "./support/test";

test("with WebGPU the engine test measures the in-window engine's GPU-input sessions", async ({ gpuBrowser, servers }) => {
  test.setTimeout(120_000);
  const context = await gpuBrowser.newContext({ baseURL: servers.app.url });
  const page = await context.newPage();
  try {
    // A stored record that matches: no automatic test; this one is asked for.
    await installMockBridge(page, {
      engineKey: "k",
      engineRecord: {
        testedAt: "2026-12-15T05:36:00.000Z",
        native: { available: true, throughput: 20, label: "CPU", sessions: 2 },
        webview: { available: false, reason: "x", workers: 2 },
        recommended: "native",
        userChoice: null,
        key: "k",
      },
      benchmark: { provider: "CPU", sessions: 2, throughput: 20, reference: [] },
    });
    await page.goto("/");
    await page.waitForFunction(() => window.__velmoraClient?.engineStore.getState().status === "ready");
    const state = await page.evaluate(async () => {
      const store = window.__velmoraClient!.engineStore;
      await store.retest();
      return store.getState();
    });
    const s = state as EngineTestState;
    expect(s).toMatchObject({ status: "ready", outcome: "ready" });
    expect(s.record!.webview).toMatchObject({ available: true, label: "WebGPU (gpu-input)", workers: 2, maxScoreDiff: 0 });
    expect(s.record!.webview.throughput).toBeGreaterThan(0);
  } finally {
    await context.close();
  }
});
