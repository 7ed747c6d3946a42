import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import {
  analyticsAvailable,
  CONSENT_KEY,
  getConsent,
  getServerConsent,
  resetConsentStoreForTests,
  sendAppStarted,
  setConsent,
  subscribeConsent,
  trackEvent,
  trackScreen,
  type ConsentStorage,
} from "@/frame/consent-store";

// Local storage as a map; `broken` makes every access throw.
function fakeStorage(initial: Record<string, string> = {}, broken = false) {
  const items = new Map(Object.entries(initial));
  const storage: ConsentStorage = {
    getItem: vi.fn((key: string) => {
      if (broken) throw new Error("SecurityError");
      return items.get(key) ?? null;
    }),
    setItem: vi.fn((key: string, value: string) => {
      if (broken) throw new Error("QuotaExceededError");
      items.set(key, value);
    }),
  };
  return { storage, items };
}

let fake: FakeShell | null = null;
afterEach(() => {
  fake?.uninstall();
  fake = null;
});

// A fake shell whose analytics commands record what reaches them.
function inShell(initial: Record<string, string> = {}, broken = false) {
  fake = installFakeShell();
  const sent: Array<Record<string, unknown>> = [];
  let cleared = 0;
  fake.backend.add("plugin:aptabase|track_event", ({ args }) => {
    sent.push(args.payload);
    return null;
  });
  fake.backend.add("plugin:aptabase|clear_queue", () => {
    cleared++;
    return null;
  });
  const s = fakeStorage(initial, broken);
  resetConsentStoreForTests(() => s.storage);
  return { sent, cleared: () => cleared, ...s };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the stored consent", () => {
  it.each([
    ["nothing stored", {}, null],
    ["granted", { [CONSENT_KEY]: "granted" }, "granted"],
    ["denied", { [CONSENT_KEY]: "denied" }, "denied"],
    ["an odd value", { [CONSENT_KEY]: "yes" }, null],
    ["a value in other case", { [CONSENT_KEY]: "Granted" }, null],
  ])("%s reads as %s", (_, stored, consent) => {
    const { storage } = inShell(stored as Record<string, string>);
    expect(getConsent()).toBe(consent);
    expect(getConsent()).toBe(consent);
    expect(storage.getItem).toHaveBeenCalledTimes(1); // read once, then kept
  });

  it("counts unreadable storage as never answered, and keeps a given answer anyway", () => {
    inShell({}, true);
    expect(getConsent()).toBeNull();
    setConsent("granted");
    expect(getConsent()).toBe("granted");
  });

  it("is null for the pre-rendered page", () => {
    expect(getServerConsent()).toBeNull();
  });
});

describe("setConsent", () => {
  it("stores the answer, notifies, and sends app_started once per page", async () => {
    const { sent, items } = inShell();
    const listener = vi.fn();
    const unsubscribe = subscribeConsent(listener);
    setConsent("granted");
    setConsent("denied");
    setConsent("granted");
    await settle();
    expect(items.get(CONSENT_KEY)).toBe("granted");
    expect(listener).toHaveBeenCalledTimes(3);
    expect(sent).toEqual([{ name: "app_started" }]);
    unsubscribe();
    setConsent("denied");
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it("drops the events still waiting natively when consent is denied", async () => {
    const { cleared } = inShell({ [CONSENT_KEY]: "granted" });
    setConsent("denied");
    await settle();
    expect(cleared()).toBe(1);
  });
});

describe("events", () => {
  it("are sent only while consent is granted", async () => {
    const { sent } = inShell();
    trackEvent("screen_viewed", { screen: "home", seconds: 2 });
    setConsent("denied");
    trackEvent("screen_viewed", { screen: "home", seconds: 2 });
    sendAppStarted();
    await settle();
    expect(sent).toEqual([]);
    setConsent("granted");
    trackEvent("screen_viewed", { screen: "editor", seconds: 4 });
    await settle();
    expect(sent).toEqual([{ name: "app_started" }, { name: "screen_viewed", props: { screen: "editor", seconds: 4 } }]);
  });

  it("app_started goes at the start when consent was given earlier", async () => {
    const { sent } = inShell({ [CONSENT_KEY]: "granted" });
    sendAppStarted();
    sendAppStarted();
    await settle();
    expect(sent).toEqual([{ name: "app_started" }]);
  });

  it("a failing send is ignored", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    inShell({ [CONSENT_KEY]: "granted" });
    fake!.backend.fail("plugin:aptabase|track_event", "the event name must have 1 to 100 characters");
    expect(() => trackEvent("x")).not.toThrow();
    await settle();
  });

  it("nothing is sent outside the shell", async () => {
    const { storage } = fakeStorage({ [CONSENT_KEY]: "granted" });
    resetConsentStoreForTests(() => storage);
    expect(analyticsAvailable()).toBe(false);
    expect(() => {
      sendAppStarted();
      trackScreen("home", 5);
      setConsent("denied");
    }).not.toThrow();
  });
});

describe("trackScreen", () => {
  it.each([
    [0.4, null],
    [0.5, 1],
    [1.49, 1],
    [2.6, 3],
    [61.2, 61],
  ])("after %s s sends %s", async (seconds, whole) => {
    const { sent } = inShell({ [CONSENT_KEY]: "granted" });
    trackScreen("playing_area", seconds);
    await settle();
    expect(sent).toEqual(whole === null ? [] : [{ name: "screen_viewed", props: { screen: "playing_area", seconds: whole } }]);
  });
});
