// The real-window tests' `test`: each test starts the application through WebKitWebDriver
// with fresh XDG directories and a session on its main view, and fails on any content
// security policy violation the page reported.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { test as base, expect } from "@playwright/test";

import { WEB_DIR } from "../support/paths";
import { WebDriverServer, type Session } from "./webdriver";

export const BINARY = process.env.VELMORA_BINARY ?? path.join(WEB_DIR, "..", "build", "test", "velmora");

export interface AppHome {
  dir: string;
  dataDir: string;
}

/** The application's environment: its XDG directories and home under the test's folder. */
export function appEnv(home: AppHome): NodeJS.ProcessEnv {
  return {
    ...process.env,
    HOME: path.join(home.dir, "home"),
    XDG_DATA_HOME: path.join(home.dir, "data"),
    XDG_CACHE_HOME: path.join(home.dir, "cache"),
    XDG_CONFIG_HOME: path.join(home.dir, "config"),
    XDG_RUNTIME_DIR: path.join(home.dir, "run"),
    MESA_SHADER_CACHE_DISABLE: "true",
  };
}

export const test = base.extend<{
  home: AppHome;
  app: Session;
  allowPolicyViolations: boolean;
  binaryFor: ((home: AppHome) => string) | null;
}>({
  // A test that provokes a violation on purpose sets this with test.use.
  allowPolicyViolations: [false, { option: true }],
  // A test that needs the executable in another place (with other resources beside it) sets this.
  binaryFor: [null, { option: true }],
  home: async ({}, use) => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "velmora-window-"));
    for (const d of ["home", "data", "cache", "config", "run"]) mkdirSync(path.join(dir, d), { mode: 0o700 });
    await use({ dir, dataDir: path.join(dir, "data", "com.velmora.app") });
    rmSync(dir, { recursive: true, force: true });
  },
  app: async ({ home, allowPolicyViolations, binaryFor }, use) => {
    const server = await WebDriverServer.start(appEnv(home));
    try {
      const session = await server.newSession(binaryFor ? binaryFor(home) : BINARY);
      await session.waitFor("window.__velmoraClient");
      await use(session);
      const violations = await session.execute<unknown[]>("return window.__velmora.policyViolations();");
      await session.close().catch(() => {});
      if (!allowPolicyViolations) expect(violations, "content security policy violations").toEqual([]);
    } finally {
      await server.stop();
    }
  },
});

export { expect };
