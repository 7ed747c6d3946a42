// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_ENGINE_KEY, installFakeShell, type FakeShell } from "@test-support/fake";
import { getState, resetEngineSelectionForTests, type EngineSelectionRecord } from "@/runs/engine-selection-store";
import { DEFAULT_RUNNER_SCRIPT, FakeTestRunner } from "@test-support/runs/fake-test-runner";
import { getConsent, resetConsentStoreForTests } from "@/frame/consent-store";
import { EngineMenu } from "@/frame/engine-menu";

// Menus and toasts render slowly on a busy machine.
configure({ asyncUtilTimeout: 5000 });

const record: EngineSelectionRecord = {
  testedAt: "2026-12-15T06:36:00.000Z",
  native: { available: true, throughput: 24.56, label: "CPU", sessions: 2 },
  webview: { available: false, reason: "Error: WebGPU is not available", workers: 2 },
  recommended: "native",
  userChoice: null,
};

let fake: FakeShell;
let storage: Map<string, string>;

function setUp(seed: Parameters<typeof installFakeShell>[0]) {
  fake = installFakeShell(seed);
  resetEngineSelectionForTests({
    createRunner: () => new FakeTestRunner(() => ({ ...DEFAULT_RUNNER_SCRIPT, loadMs: 5, benchmarkMs: 5 })),
  });
}

async function openMenu(variant?: "titlebar" | "drawer") {
  render(<EngineMenu variant={variant} />);
  fireEvent.click(screen.getByRole("button", { name: "Engine di analisi" }));
  return screen.findByRole("menu");
}

const radio = (name: RegExp) => screen.getByRole("menuitemradio", { name });

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  storage = new Map();
  resetConsentStoreForTests(() => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }));
});

afterEach(() => {
  cleanup();
  fake?.uninstall();
});

describe("the engine menu", { timeout: 30_000 }, () => {
  it("shows the stored test: measures, badge, reasons, the engine in use, the date and the version", async () => {
    setUp({ engineRecord: { ...record, key: DEFAULT_ENGINE_KEY } });
    const menu = await openMenu();
    await waitFor(() => expect(menu.textContent).toContain("Ultimo test:"));
    const native = radio(/Nativo/);
    expect(native.textContent).toBe("NativoConsigliato24,6 inf/sCPU, 2 sessioni");
    expect(native.getAttribute("aria-checked")).toBe("true");
    const webview = radio(/WebView/);
    expect(webview.textContent).toBe("WebViewnon disponibileError: WebGPU is not available");
    expect(webview.hasAttribute("data-disabled")).toBe(true);
    expect(menu.querySelector("[data-slot=engine-menu-status]")?.textContent).toMatch(
      /^In uso: Nativo \(consigliato\)Ultimo test: \d\d\/\d\d\/2026, \d\d:\d\d$/,
    );
    await waitFor(() => expect(menu.querySelector("[data-slot=engine-menu-version]")?.textContent).toBe("Versione 0.1.0 beta"));
    expect(screen.getByRole("menuitem", { name: "Ripeti test" })).toBeTruthy();
  });

  it("takes the user's pick, keeps the menu open and says so", async () => {
    setUp({
      engineRecord: { ...record, webview: { available: true, throughput: 20.04, label: "WebGPU (cpu)", workers: 2 }, key: DEFAULT_ENGINE_KEY },
    });
    const menu = await openMenu();
    await waitFor(() => expect(radio(/WebView/).hasAttribute("data-disabled")).toBe(false));
    expect(radio(/WebView/).textContent).toBe("WebView20,0 inf/sWebGPU (cpu), 2 worker");
    fireEvent.click(radio(/WebView/));
    await waitFor(() => expect(menu.textContent).toContain("In uso: WebView (scelto da te)"));
    expect(radio(/WebView/).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("menu")).toBe(menu);
    expect(getState().record?.userChoice).toBe("webview");
    await waitFor(() => expect(fake.engine.stored).toMatchObject({ userChoice: "webview", key: DEFAULT_ENGINE_KEY }));
  });

  it("repeats the test from its item, which stays disabled while the test runs", async () => {
    setUp({ engineRecord: { ...record, key: DEFAULT_ENGINE_KEY } });
    const release = fake.engine.hold();
    const menu = await openMenu();
    await waitFor(() => expect(menu.textContent).toContain("Ultimo test:"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Ripeti test" }));
    await waitFor(() => expect(getState().status).toBe("testing"));
    const repeat = screen.getByRole("menuitem", { name: "Test in corso…" });
    expect(repeat.hasAttribute("data-disabled")).toBe(true);
    expect(menu.querySelector("[data-slot=engine-menu-status]")?.textContent).toBe("In uso: Nativo (consigliato)Test in corso…");
    await act(async () => release());
    await waitFor(() => expect(getState().status).toBe("ready"));
    expect(screen.getByRole("menuitem", { name: "Ripeti test" }).hasAttribute("data-disabled")).toBe(false);
    expect(fake.backend.callsOf("analysis_benchmark")).toHaveLength(1);
  });

  it("in a plain browser lists only the in-window engine, disabled, with the browser's note", async () => {
    setUp({});
    fake.uninstall();
    const menu = await openMenu("drawer");
    await waitFor(() => expect(getState().status).toBe("browser"));
    expect(screen.getAllByRole("menuitemradio").map((r) => r.textContent)).toEqual(["WebView—pipeline nel browser"]);
    expect(radio(/WebView/).hasAttribute("data-disabled")).toBe(true);
    expect(menu.querySelector("[data-slot=engine-menu-status]")?.textContent).toBe("In uso: WebViewNel browser è disponibile solo la pipeline WebView.");
    expect(screen.queryByRole("menuitem")).toBeNull();
    expect(screen.queryByRole("menuitemcheckbox")).toBeNull();
    expect(menu.querySelector("[data-slot=engine-menu-version]")).toBeNull();
  });

  it("switches the usage statistics, keeping the menu open", async () => {
    setUp({});
    const menu = await openMenu();
    const item = await screen.findByRole("menuitemcheckbox", { name: "Statistiche anonime d'uso" });
    expect(item.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(item);
    await waitFor(() => expect(item.getAttribute("aria-checked")).toBe("true"));
    expect(getConsent()).toBe("granted");
    expect(storage.get("velmora.analyticsConsent")).toBe("granted");
    fireEvent.click(item);
    await waitFor(() => expect(item.getAttribute("aria-checked")).toBe("false"));
    expect(getConsent()).toBe("denied");
    expect(screen.getByRole("menu")).toBe(menu);
  });

  it("keeps a double click on its button from the title bar", () => {
    setUp({});
    const onDoubleClick = vi.fn();
    render(
      <div onDoubleClick={onDoubleClick}>
        <EngineMenu />
      </div>,
    );
    fireEvent.doubleClick(screen.getByRole("button", { name: "Engine di analisi" }));
    expect(onDoubleClick).not.toHaveBeenCalled();
  });

  it("writes its own warning when the version cannot be read", async () => {
    setUp({});
    fake.backend.fail("plugin:app|version", "Command plugin:app|version not allowed by ACL");
    await openMenu();
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("[EngineMenu] version not available:", "Command plugin:app|version not allowed by ACL"));
  });
});
