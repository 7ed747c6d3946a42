// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import { TitleBar } from "@/frame/title-bar";
import { resetUpdateStoreForTests } from "@/frame/update-store";

const UA = {
  other: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
  mac: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15",
  ios: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15",
};

function setUserAgent(ua: string) {
  Object.defineProperty(window.navigator, "userAgent", { value: ua, configurable: true });
}

let fake: FakeShell | null = null;
let maximized = false;
let windowCalls: string[] = [];

beforeEach(() => {
  maximized = false;
  windowCalls = [];
  resetUpdateStoreForTests(async () => ({ check: async () => null, restart: async () => {} }));
});
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

// A fake shell with the window commands; "plugin:window|is_maximized" answers `maximized`.
function inShell() {
  fake = installFakeShell();
  fake.backend.add("plugin:window|is_maximized", () => maximized);
  for (const name of ["minimize_window", "toggle_maximize_window", "close_window"])
    fake.backend.add(name, () => {
      windowCalls.push(name);
      return null;
    });
  return fake;
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 10)));
const bar = () => document.querySelector("[data-slot=title-bar]") as HTMLElement;
const dragRegions = () => document.querySelectorAll("[data-velmora-drag-region]");

describe("the title bar by platform", () => {
  it("draws three window buttons elsewhere than on Apple platforms", async () => {
    setUserAgent(UA.other);
    inShell();
    render(<TitleBar />);
    await settle();
    const names = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["Riduci a icona", "Ingrandisci finestra", "Chiudi finestra"]);
    expect(document.querySelector("[data-slot=title-bar-traffic-lights]")).toBeNull();
    expect(dragRegions()).toHaveLength(3); // the bar, its start group, the middle area
  });

  it("leaves room for the system's buttons on macOS and draws none itself", async () => {
    setUserAgent(UA.mac);
    inShell();
    render(<TitleBar menu={<button type="button">Velmora</button>} />);
    await settle();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Velmora"]);
    const gap = document.querySelector("[data-slot=title-bar-traffic-lights]")!;
    expect(gap.className).toContain("w-[72px]");
    expect(gap.hasAttribute("data-velmora-drag-region")).toBe(true);
    expect(gap.nextElementSibling?.textContent).toBe("Velmora"); // the menu starts after the gap
  });

  it("has no drag regions and no update button on iOS", async () => {
    setUserAgent(UA.ios);
    inShell();
    render(<TitleBar />);
    await settle();
    expect(dragRegions()).toHaveLength(0);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(bar().className).toContain("touch:hidden");
  });
});

describe("the window buttons", () => {
  beforeEach(() => setUserAgent(UA.other));

  it("call the window commands", async () => {
    inShell();
    render(<TitleBar />);
    await settle();
    for (const name of ["Riduci a icona", "Ingrandisci finestra", "Chiudi finestra"]) fireEvent.click(screen.getByRole("button", { name }));
    await settle();
    expect(windowCalls).toEqual(["minimize_window", "toggle_maximize_window", "close_window"]);
  });

  it("follow the maximised state after every resize", async () => {
    const f = inShell();
    render(<TitleBar />);
    await settle();
    expect(screen.getByRole("button", { name: "Ingrandisci finestra" })).toBeTruthy();
    maximized = true;
    act(() => f.backend.emit("window-resized", { width: 1440, height: 900, maximized: true }));
    await settle();
    expect(screen.getByRole("button", { name: "Ripristina finestra" })).toBeTruthy();
    maximized = false;
    act(() => f.backend.emit("window-resized", { width: 1280, height: 800, maximized: false }));
    await settle();
    expect(screen.getByRole("button", { name: "Ingrandisci finestra" })).toBeTruthy();
  });

  it("log a failing command and go on", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    inShell();
    fake!.backend.fail("minimize_window", "window main has been closed");
    render(<TitleBar />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Riduci a icona" }));
    await settle();
    expect(warn).toHaveBeenCalledWith("[TitleBar] minimize_window failed:", "window main has been closed");
  });

  it("log a failing state query", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    inShell();
    fake!.backend.fail("plugin:window|is_maximized", "window main has been closed");
    render(<TitleBar />);
    await settle();
    expect(warn).toHaveBeenCalledWith("[useWindowState] isMaximized failed:", "window main has been closed");
  });

  it("do nothing and write nothing outside the shell", async () => {
    const warn = vi.spyOn(console, "warn");
    render(<TitleBar />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Chiudi finestra" }));
    fireEvent.doubleClick(bar());
    await settle();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("a double click on the bar", () => {
  beforeEach(() => setUserAgent(UA.other));

  it("toggles maximise once, and tells the shell's drag support it was handled", async () => {
    inShell();
    render(<TitleBar />);
    await settle();
    const event = new MouseEvent("dblclick", { bubbles: true, cancelable: true });
    act(() => {
      document.querySelector("[data-slot=title-bar-drag]")!.dispatchEvent(event);
    });
    await settle();
    expect(windowCalls).toEqual(["toggle_maximize_window"]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("on a button does nothing", async () => {
    inShell();
    render(<TitleBar />);
    await settle();
    fireEvent.doubleClick(screen.getByRole("button", { name: "Riduci a icona" }));
    fireEvent.doubleClick(screen.getByRole("button", { name: "Chiudi finestra" }).querySelector("svg")!);
    await settle();
    expect(windowCalls).toEqual([]);
  });
});
