// Bundled into the script that browser tests inject before the page loads: installs the fake
// shell from the seed in `window.__velmoraMockSeed` and exposes it as `window.__velmoraMock`.
import { installFakeShell, type FakeShell, type FakeShellSeed } from "@test-support/fake";

declare global {
  interface Window {
    __velmoraMockSeed?: FakeShellSeed;
    __velmoraMock?: FakeShell;
  }
}

if (!window.__velmoraMock) {
  const mock = installFakeShell(window.__velmoraMockSeed ?? {}, window);
  Object.defineProperty(window, "__velmoraMock", { value: mock, configurable: false, writable: false });
}
