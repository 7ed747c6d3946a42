// The real-window tests' `test`: each test starts the application through WebKitWebDriver
// with fresh XDG directories and a session on its main view, and fails on any content
// security policy violation the page reported.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { test as base, expect } from "@playwright/test";

import { WEB_DIR } from "../support/paths";
import { processesEnded, WebDriverServer, type Session } from "./webdriver";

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

export interface RunningApp {
  app: Session;
  /** Ends the session (the application closes its window and ends, if it still runs) and the driver. */
  stop(): Promise<void>;
}

export interface StartOptions {
  /** A page expression that holds once the page is ready; by default, it lends its client. */
  ready?: string;
  binary?: string;
}

/** Starts the application in `home` with a WebDriver session on its main view. */
export async function startApp(home: AppHome, { ready = "window.__velmoraClient", binary = BINARY }: StartOptions = {}): Promise<RunningApp> {
  const server = await WebDriverServer.start(appEnv(home));
  try {
    const app = await server.newSession(binary);
    await app.waitFor(ready);
    return {
      app,
      stop: async () => {
        const started = server.descendants();
        await app.close().catch(() => {});
        await server.stop();
        // The application writes its web view's storage for a moment after its window went.
        await processesEnded(started);
      },
    };
  } catch (error) {
    await server.stop();
    throw error;
  }
}

/** The first start's engine test would end with a record that the engine choice then follows;
 *  calling it off keeps the native engine ("no engine test yet"). */
export function callOffEngineTest(app: Session): Promise<void> {
  return app.evaluate("() => window.__velmoraClient.engineStore.stopTestForAnalysis()");
}

/** The page's content security policy violations; a test fails on any. */
export async function expectNoPolicyViolations(app: Session): Promise<void> {
  const violations = await app.execute<unknown[]>("return window.__velmora.policyViolations();");
  expect(violations, "content security policy violations").toEqual([]);
}

/** Runs `body` on a start of the application on `home` with its engine test called off, then
 *  ends it (under the security policy). */
export async function withApp<T>(home: AppHome, body: (app: Session) => Promise<T>): Promise<T> {
  const running = await startApp(home);
  try {
    await callOffEngineTest(running.app);
    const value = await body(running.app);
    await expectNoPolicyViolations(running.app);
    return value;
  } finally {
    await running.stop();
  }
}

/** Clicks the enabled button whose accessible name or text is `name`. */
export async function press(app: Session, name: string): Promise<void> {
  await app.execute(
    `const b = [...document.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") || b.textContent.trim()) === arguments[0]);
     if (!b || b.disabled) throw new Error("no enabled button " + arguments[0]);
     b.click();`,
    name,
  );
}

/** Creates a project of the video with the given analysis results (its intervals and totals), as
 *  a completed analysis leaves it; answers its id. */
export async function completedProject(app: Session, video: string, name: string, results: object): Promise<string> {
  return app.evaluate<string>(
    `async (video, name, results) => {
      const c = window.__velmoraClient.commands;
      const project = await c.createProject(name);
      await c.updateProjectVideoPath(project.id, video);
      await c.updateProjectResults(project.id, results);
      return project.id;
    }`,
    video,
    name,
    JSON.stringify(results),
  );
}

/** Answers "No, grazie" to the consent dialog of a first start, which lies over the page. */
export async function declineConsent(app: Session): Promise<void> {
  await app.waitFor(`document.querySelector("[data-slot=analytics-consent]")`);
  await app.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent === "No, grazie").click();`);
  await app.waitFor(`!document.querySelector("[data-slot=analytics-consent]")`);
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
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  },
  app: async ({ home, allowPolicyViolations, binaryFor }, use) => {
    const running = await startApp(home, { binary: binaryFor ? binaryFor(home) : BINARY });
    try {
      await use(running.app);
      if (!allowPolicyViolations) await expectNoPolicyViolations(running.app);
    } finally {
      await running.stop();
    }
  },
});

/** Runs a window manager (openbox) on the display around each test of the enclosing group. */
export function withWindowManager(): void {
  let openbox: ChildProcess;
  test.beforeEach(async () => {
    openbox = spawn("openbox", [], { stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 500));
  });
  test.afterEach(() => {
    openbox.kill();
  });
}

export { expect };
