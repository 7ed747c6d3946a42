// Injects the fake shell (test-support/fake) into a page before its scripts run: the same
// in-memory store and command texts as the Vitest fake. Inside the page it is
// `window.__velmoraMock` ({shell, backend, store}); tests drive it with page.evaluate, e.g.
//   await page.evaluate(() => window.__velmoraMock!.backend.emit("export-progress", {...}))
//   await page.evaluate(() => window.__velmoraMock!.backend.fail("get_projects", "disk full"))
import type { Page } from "@playwright/test";

import type { FakeShellSeed } from "../../test-support/fake";
import { bundleForPage } from "./bundle";

/** The fake shell as one classic script. */
export function mockBridgeScript(): Promise<string> {
  return bundleForPage("test-support/fake/page-entry.ts");
}

/** JSON-only seed (projects, version, dataDir, the native engine's options): it crosses into the
 *  page as text. */
export type MockSeed = Pick<
  FakeShellSeed,
  "projects" | "version" | "dataDir" | "engineKey" | "engineRecord" | "engineTested" | "benchmark" | "benchmarkStepMs" | "engineUnavailable"
>;

/** The page starts on a machine whose engine test was done (no model-preparation toast comes)
 *  unless the seed gives the stored engine record, null for a first start. */
export async function installMockBridge(page: Page, seed: MockSeed = {}): Promise<void> {
  const script = await mockBridgeScript();
  const full: MockSeed = { engineTested: seed.engineRecord === undefined, ...seed };
  await page.addInitScript({ content: `window.__velmoraMockSeed = ${JSON.stringify(full)};\n${script}` });
}
