import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import {
  CHECK_INTERVAL_MS,
  getAppUpdateState,
  installAppUpdate,
  resetUpdateStoreForTests,
  startUpdateChecks,
  subscribeAppUpdate,
  versionLabel,
  type AppUpdateState,
} from "@/frame/update-store";
import type { FoundUpdate, UpdaterClient } from "@/frame/updater-client";

// A fake updater: each check answers the next of `offers` (null: nothing; an Error: a failure).
function fakeClient(offers: Array<string | null | Error>) {
  const calls: string[] = [];
  const install = vi.fn(async () => {
    calls.push("install");
  });
  const restart = vi.fn(async () => {
    calls.push("restart");
  });
  const client: UpdaterClient = {
    check: vi.fn(async (): Promise<FoundUpdate | null> => {
      calls.push("check");
      const offer = offers.length > 1 ? offers.shift()! : offers[0];
      if (offer instanceof Error) throw offer;
      if (offer === null) return null;
      return {
        version: offer,
        download: async () => {
          calls.push(`download ${offer}`);
        },
        install,
      };
    }),
    restart,
  };
  return { client, calls, install, restart, load: vi.fn(async () => client) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

let fake: FakeShell | null = null;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  fake?.uninstall();
  fake = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function inShell(offers: Array<string | null | Error>) {
  fake = installFakeShell();
  const f = fakeClient(offers);
  resetUpdateStoreForTests(f.load);
  return f;
}

describe("versionLabel", () => {
  it.each([
    ["0.1.0", "Versione 0.1.0 beta"],
    ["0.9.12", "Versione 0.9.12 beta"],
    ["1.2.0", "Versione 1.2.0"],
    ["10.0.0", "Versione 10.0.0"],
  ])("%s reads %s", (version, label) => {
    expect(versionLabel(version)).toBe(label);
  });
});

describe("update checks", () => {
  it("make no check outside the shell, on iOS or on Android", async () => {
    const f = fakeClient(["0.2.0"]);
    resetUpdateStoreForTests(f.load);
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    for (const ua of [
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15",
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36",
    ]) {
      fake = installFakeShell();
      resetUpdateStoreForTests(f.load);
      vi.stubGlobal("navigator", { userAgent: ua, maxTouchPoints: 5 });
      startUpdateChecks();
      await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
      fake.uninstall();
    }
    expect(f.load).not.toHaveBeenCalled();
    expect(getAppUpdateState()).toEqual({ status: "idle" });
  });

  it("download a found update and make it ready; no check follows", async () => {
    const f = inShell(["0.2.0"]);
    const seen: AppUpdateState[] = [];
    subscribeAppUpdate(() => seen.push(getAppUpdateState()));
    startUpdateChecks();
    startUpdateChecks(); // once per page
    await settle();
    expect(f.calls).toEqual(["check", "download 0.2.0"]);
    expect(console.info).toHaveBeenCalledWith("[update] version 0.2.0 available, downloading");
    expect(seen).toEqual([{ status: "ready", version: "0.2.0" }]);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 3);
    expect(f.calls).toEqual(["check", "download 0.2.0"]);
  });

  it("check again every four hours after nothing or a failure, silently", async () => {
    const f = inShell([null, new Error("HTTP 500"), "0.3.0"]);
    startUpdateChecks();
    await settle();
    expect(getAppUpdateState()).toEqual({ status: "idle" });
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1);
    expect(f.calls).toEqual(["check"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.calls).toEqual(["check", "check"]);
    expect(console.warn).toHaveBeenCalledWith("[update] check failed:", new Error("HTTP 500"));
    expect(getAppUpdateState()).toEqual({ status: "idle" });
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(getAppUpdateState()).toEqual({ status: "ready", version: "0.3.0" });
  });

  it("skip a check while the previous one still runs", async () => {
    fake = installFakeShell();
    let finish!: (v: FoundUpdate | null) => void;
    const check = vi.fn(() => new Promise<FoundUpdate | null>((r) => (finish = r)));
    resetUpdateStoreForTests(async () => ({ check, restart: async () => {} }));
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(check).toHaveBeenCalledTimes(1);
    finish(null);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("fail a download like a check: no update is ready", async () => {
    fake = installFakeShell();
    const failing: UpdaterClient = {
      check: async () => ({
        version: "0.2.0",
        download: () => Promise.reject("the update's signature does not match its content"),
        install: async () => {},
      }),
      restart: async () => {},
    };
    resetUpdateStoreForTests(async () => failing);
    startUpdateChecks();
    await settle();
    expect(getAppUpdateState()).toEqual({ status: "idle" });
    expect(console.warn).toHaveBeenCalledWith("[update] check failed:", "the update's signature does not match its content");
  });
});

describe("installAppUpdate", () => {
  it("installs, then restarts", async () => {
    const f = inShell(["0.2.0"]);
    startUpdateChecks();
    await settle();
    const seen: AppUpdateState[] = [];
    subscribeAppUpdate(() => seen.push(getAppUpdateState()));
    await installAppUpdate();
    expect(seen).toEqual([{ status: "installing", version: "0.2.0" }]);
    expect(f.calls.slice(-2)).toEqual(["install", "restart"]);
  });

  it("goes back to ready after a failed install and passes the failure on", async () => {
    const f = inShell(["0.2.0"]);
    startUpdateChecks();
    await settle();
    f.install.mockRejectedValueOnce("the new version cannot replace the installed folder");
    const seen: AppUpdateState[] = [];
    subscribeAppUpdate(() => seen.push(getAppUpdateState()));
    await expect(installAppUpdate()).rejects.toBe("the new version cannot replace the installed folder");
    expect(seen).toEqual([
      { status: "installing", version: "0.2.0" },
      { status: "ready", version: "0.2.0" },
    ]);
    expect(f.restart).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith("[update] install failed:", "the new version cannot replace the installed folder");
    await installAppUpdate(); // the update is still pending: a second attempt may succeed
    expect(f.calls.slice(-2)).toEqual(["install", "restart"]);
  });

  it("does nothing while no update is pending", async () => {
    const f = inShell([null]);
    await installAppUpdate();
    expect(f.load).not.toHaveBeenCalled();
    expect(getAppUpdateState()).toEqual({ status: "idle" });
  });
});
