// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import { TitleBar } from "@/frame/title-bar";
import { resetUpdateStoreForTests, setWorkRunningProbe } from "@/frame/update-store";
import type { UpdaterClient } from "@/frame/updater-client";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("@/ui/toaster", () => ({ toastError }));

let fake: FakeShell | null = null;
let calls: string[] = [];
let installFails = false;

const client: UpdaterClient = {
  check: async () => ({
    version: "0.2.0",
    download: async () => {
      calls.push("download");
    },
    install: async () => {
      calls.push("install");
      if (installFails) throw "the new version cannot replace the installed folder";
    },
  }),
  restart: async () => {
    calls.push("restart");
  },
};

beforeEach(() => {
  calls = [];
  installFails = false;
  toastError.mockClear();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  Object.defineProperty(window.navigator, "userAgent", {
    value: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
    configurable: true,
  });
  fake = installFakeShell();
  for (const name of ["toggle_maximize_window"])
    fake.backend.add(name, () => {
      calls.push(name);
      return null;
    });
  resetUpdateStoreForTests(async () => client);
});
afterEach(() => {
  cleanup();
  fake?.uninstall();
  fake = null;
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 10)));

async function renderReady() {
  render(<TitleBar />);
  await settle();
  return screen.getByRole("button", { name: /Aggiorna/ });
}

describe("the update button", () => {
  it("is not shown while no update is ready", async () => {
    resetUpdateStoreForTests(async () => ({ check: async () => null, restart: async () => {} }));
    render(<TitleBar />);
    await settle();
    expect(screen.queryByRole("button", { name: /Aggiorna/ })).toBeNull();
  });

  it("installs at once and restarts when no work is running", async () => {
    const button = await renderReady();
    expect(calls).toEqual(["download"]);
    fireEvent.click(button);
    await settle();
    expect(calls).toEqual(["download", "install", "restart"]);
    expect(screen.queryByText("Aggiornare adesso?")).toBeNull();
  });

  it("asks first while an analysis or an export runs", async () => {
    setWorkRunningProbe(() => true);
    const button = await renderReady();
    fireEvent.click(button);
    await settle();
    expect(screen.getByText("Aggiornare adesso?")).toBeTruthy();
    expect(screen.getByText("Velmora si riavvierà sulla versione 0.2.0. L'analisi o l'esportazione in corso verrà interrotta.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Annulla" }));
    await settle();
    expect(calls).toEqual(["download"]);
    fireEvent.click(button);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Interrompi e aggiorna" }));
    await settle();
    expect(calls).toEqual(["download", "install", "restart"]);
  });

  it("shows the failure toast and stays ready after a failed install", async () => {
    installFails = true;
    const button = await renderReady();
    fireEvent.click(button);
    await settle();
    expect(toastError).toHaveBeenCalledWith("Aggiornamento non riuscito", "Riprova più tardi.");
    expect((screen.getByRole("button", { name: /Aggiorna/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("is disabled and spins while installing", async () => {
    let finish!: () => void;
    const slow: UpdaterClient = {
      ...client,
      check: async () => ({ version: "0.2.0", download: async () => {}, install: () => new Promise<void>((r) => (finish = r)) }),
    };
    resetUpdateStoreForTests(async () => slow);
    const button = await renderReady();
    fireEvent.click(button);
    await settle();
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.querySelector(".animate-spin")).toBeTruthy();
    finish();
    await settle();
  });

  it("keeps its double click from the title bar", async () => {
    const button = await renderReady();
    fireEvent.doubleClick(button);
    await settle();
    expect(calls).not.toContain("toggle_maximize_window");
  });
});
