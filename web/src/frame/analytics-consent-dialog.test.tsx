// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import { AnalyticsConsentDialog } from "@/frame/analytics-consent-dialog";
import { CONSENT_KEY, getConsent, resetConsentStoreForTests } from "@/frame/consent-store";

let fake: FakeShell | null = null;
let sent: unknown[] = [];
let opened: unknown[] = [];

beforeEach(() => {
  sent = [];
  opened = [];
  localStorage.clear();
  resetConsentStoreForTests(() => localStorage);
});
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

function inShell() {
  fake = installFakeShell();
  fake.backend.add("plugin:aptabase|track_event", ({ args }) => {
    sent.push(args.payload);
    return null;
  });
  fake.backend.add("plugin:aptabase|clear_queue", () => null);
  fake.backend.add("plugin:opener|open_url", ({ args }) => {
    opened.push(args.payload);
    return null;
  });
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 10)));
const title = () => screen.queryByText("Aiutaci a migliorare Velmora");

describe("the consent dialog", () => {
  it("asks when nothing was answered, and granting sends app_started", async () => {
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeTruthy();
    expect(screen.getByText(/mai i tuoi video, i nomi dei file o i progetti/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sì, voglio aiutare" }));
    await settle();
    expect(localStorage.getItem(CONSENT_KEY)).toBe("granted");
    expect(sent).toEqual([{ name: "app_started" }]);
    expect(title()).toBeNull();
  });

  it("is not shown again once answered; a denial sends nothing", async () => {
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "No, grazie" }));
    await settle();
    expect(getConsent()).toBe("denied");
    cleanup();
    resetConsentStoreForTests(() => localStorage); // the next start
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeNull();
    expect(sent).toEqual([]);
  });

  it("sends app_started at the start when consent was given before", async () => {
    localStorage.setItem(CONSENT_KEY, "granted");
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeNull();
    expect(sent).toEqual([{ name: "app_started" }]);
  });

  it("asks again when the stored value is not an answer", async () => {
    localStorage.setItem(CONSENT_KEY, "maybe");
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeTruthy();
  });

  it("dismissed, stays hidden until the next start with the question open", async () => {
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await settle();
    expect(title()).toBeNull();
    expect(getConsent()).toBeNull();
  });

  it("opens the privacy page", async () => {
    inShell();
    render(<AnalyticsConsentDialog />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Informativa privacy" }));
    await settle();
    expect(opened).toEqual([{ url: "https://velmora.app/privacy/" }]);
  });

  it("is never shown outside the shell", async () => {
    render(<AnalyticsConsentDialog />);
    await settle();
    expect(title()).toBeNull();
  });
});
