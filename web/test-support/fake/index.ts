// A fake application shell for tests: the page interface of the window over an in-memory
// store. Vitest installs it on the global object; the browser tests inject it into the page
// (e2e/support/mock-bridge.ts), where tests reach it as `window.__velmoraMock`.
import { FakeBackend, type FakeBackendOptions } from "@test-support/fake/fake-backend";
import { FakeDesktop } from "@test-support/fake/fake-desktop";
import { FakeEngine, type FakeEngineOptions } from "@test-support/fake/fake-engine";
import { createFakeShell } from "@test-support/fake/fake-shell";
import { FakeStore, type FakeStoreOptions, type ProjectSeed } from "@test-support/fake/fake-store";
import type { VelmoraShell } from "@/bridge/types/shell";

export { CommandError, FakeArgs } from "@test-support/fake/fake-args";
export { FakeBackend, notAllowed, notFound, type CommandContext, type FakeCommand } from "@test-support/fake/fake-backend";
export { FakeStore, sqliteDateTime, type ProjectSeed } from "@test-support/fake/fake-store";
export { FakeDesktop } from "@test-support/fake/fake-desktop";
export { DEFAULT_BENCHMARK, DEFAULT_ENGINE_KEY, DEFAULT_REFERENCE, FakeEngine, TESTED_RECORD, type FakeEngineOptions } from "@test-support/fake/fake-engine";

export interface FakeShellSeed extends FakeBackendOptions, FakeStoreOptions, FakeEngineOptions {
  projects?: ProjectSeed[];
}

export interface FakeShell {
  shell: VelmoraShell;
  backend: FakeBackend;
  store: FakeStore;
  /** The save dialog, the export and the desktop commands. */
  desktop: FakeDesktop;
  /** The native engine's commands: its key, the stored engine record, the benchmark. */
  engine: FakeEngine;
  /** Removes the shell from the global object again. */
  uninstall(): void;
}

/** A fake shell with the store, desktop and engine commands, not installed anywhere. */
export function createFakeApp(seed: FakeShellSeed = {}): Omit<FakeShell, "uninstall"> {
  const backend = new FakeBackend(seed);
  const store = new FakeStore(seed);
  store.register(backend);
  const desktop = new FakeDesktop(store);
  desktop.register(backend);
  for (const project of seed.projects ?? []) store.addProject(project);
  const engine = new FakeEngine(seed);
  engine.register(backend);
  return { shell: createFakeShell(backend), backend, store, desktop, engine };
}

/** Installs a fake shell as `__velmora` of the target (the global object by default). */
export function installFakeShell(seed: FakeShellSeed = {}, target: object = globalThis): FakeShell {
  const app = createFakeApp(seed);
  Object.defineProperty(target, "__velmora", { value: app.shell, configurable: true, writable: false });
  return {
    ...app,
    uninstall: () => {
      delete (target as { __velmora?: unknown }).__velmora;
    },
  };
}
