import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { EngineSelectionRecord, EngineTestState } from "../../src/runs/engine-selection-store";
import type { Session } from "./webdriver";
import { declineConsent, expect, startApp, test } from "./support";

const STATE = "return window.__velmoraClient.engineStore.getState();";
const READY = `window.__velmoraClient.engineStore.getState().status === "ready"`;

async function expectNoPolicyViolations(app: Session) {
  expect(await app.execute<unknown[]>("return window.__velmora.policyViolations();"), "content security policy violations").toEqual([]);
}

test("the first start tests both engines on the stand-in model and stores the record; a restart reads it back", async ({ home }) => {
  test.setTimeout(300_000);
  let record: EngineSelectionRecord;
  const first = await startApp(home);
  try {
    const app = first.app;
    // No record yet: the test starts by itself 3 s after the page and shows the toast.
    await app.waitFor(`window.__velmoraClient.engineStore.getState().status === "testing"`, 20_000);
    await app.waitFor(`document.querySelector("[data-slot=model-preparation-toast]")`, 10_000);
    await app.waitFor(READY, 240_000);
    const tested = await app.execute<EngineTestState>(STATE);
    expect(tested).toMatchObject({ outcome: "ready", error: null, progress: null });
    record = tested.record!;
    expect(record.testedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(record.native).toMatchObject({ available: true, label: "CPU" });
    expect(record.native.throughput).toBeGreaterThan(0);
    expect(record.native.sessions).toBeGreaterThanOrEqual(1);
    // The window has no WebGPU: the in-window engine runs its canvas ("cpu") sessions, with the
    // same scores as the native CPU reference.
    expect(record.webview).toMatchObject({ available: true, label: "WebGPU (cpu)", workers: 2 });
    expect(record.webview.throughput).toBeGreaterThan(0);
    expect(record.webview.maxScoreDiff).toBeLessThanOrEqual(0.1);
    expect(record.userChoice).toBeNull();

    const file = JSON.parse(readFileSync(path.join(home.dataDir, "analysis", "engine-selection.json"), "utf8"));
    expect(file).toEqual({ ...record, key: expect.stringContaining("|app 0.1.0") });

    const inUse = await app.execute<{ engine: string; reason: string }>("return window.__velmoraClient.engineStore.engineFor();");
    expect(inUse).toEqual({ engine: record.recommended, reason: expect.stringMatching(/^recommended: WebView \d+\.\d inf\/s vs native \d+\.\d inf\/s$/) });

    // The first start's consent dialog lies over the page.
    await declineConsent(app);
    await app.execute(`document.querySelector("[data-slot=engine-menu-trigger]").click();`);
    await app.waitFor(`document.querySelector("[data-slot=engine-menu]")?.textContent.includes("Ultimo test:")`);
    // Its opening transition is slow under Xvfb.
    await app.waitFor(`getComputedStyle(document.querySelector("[data-slot=engine-menu]")).opacity === "1"`);
    writeFileSync(test.info().outputPath("engine-menu.png"), await app.screenshot());

    await expectNoPolicyViolations(app);
  } finally {
    await first.stop();
  }

  // A restart with the same model and version: the stored record matches, no new test runs.
  const second = await startApp(home);
  try {
    await second.app.waitFor(READY, 20_000);
    await second.app.evaluate("() => new Promise((r) => setTimeout(r, 4500))");
    const state = await second.app.execute<EngineTestState>(STATE);
    expect(state).toMatchObject({ status: "ready", record, outcome: null });
    await expectNoPolicyViolations(second.app);
  } finally {
    await second.stop();
  }
});
