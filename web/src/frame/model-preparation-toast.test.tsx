// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import { getState, resetEngineSelectionForTests, stopTestForAnalysis } from "@/runs/engine-selection-store";
import { DEFAULT_RUNNER_SCRIPT, FakeTestRunner } from "@test-support/runs/fake-test-runner";
import { ModelPreparationIndicator } from "@/frame/model-preparation-indicator";
import { ModelPreparationToast } from "@/frame/model-preparation-toast";
import { Toaster } from "@/ui/toaster";

// Menus and toasts render slowly on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let fake: FakeShell;
let release: () => void;

// A first start: no stored record, so the test runs at once (the start-up delay is not waited
// for here) and holds before the native benchmark's last step until released.
function setUp(now: () => number = Date.now) {
  fake = installFakeShell();
  release = fake.engine.hold();
  resetEngineSelectionForTests({
    createRunner: () => new FakeTestRunner(() => ({ ...DEFAULT_RUNNER_SCRIPT, loadMs: 5, benchmarkMs: 5 })),
    setTimer: (run) => run(),
    now,
  });
  render(
    <>
      <header>
        <ModelPreparationIndicator />
      </header>
      <Toaster />
      <ModelPreparationToast />
    </>,
  );
}

const card = () => document.querySelector("[data-slot=model-preparation-toast]");
const indicator = () => screen.queryByRole("button", { name: "Preparazione del modello in corso" });

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
});

afterEach(() => {
  // Sonner keeps its toasts in one module-wide list.
  act(() => {
    toast.dismiss();
  });
  cleanup();
  fake.uninstall();
  vi.unstubAllGlobals();
});

describe("the model-preparation toast", { timeout: 30_000 }, () => {
  it("shows the running test with its percent, hides into the sidebar's indicator and comes back", async () => {
    setUp();
    await waitFor(() => expect(card()?.textContent).toContain("Preparazione del modello"));
    await waitFor(() => expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("63"));
    expect(card()?.textContent).toBe("Preparazione del modello63%Ottimizzazione del modello per questo dispositivo.");
    expect(indicator()).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Chiudi" }));
    expect(getState().toastHidden).toBe(true);
    await waitFor(() => expect(card()).toBeNull());
    expect(indicator()?.textContent).toBe("63%");

    fireEvent.click(indicator()!);
    await waitFor(() => expect(card()).not.toBeNull());
    expect(indicator()).toBeNull();
  });

  it("tells the user that a waiting analysis starts when the model is ready", async () => {
    setUp();
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Chiudi" }));
    await waitFor(() => expect(card()).toBeNull());
    let stopped: Promise<void>;
    act(() => {
      stopped = stopTestForAnalysis();
    });
    await waitFor(() => expect(card()?.textContent).toContain("L'analisi parte appena il modello è pronto."));
    const success = vi.spyOn(toast, "success");
    await act(async () => {
      release();
      await stopped;
    });
    // Stopped for an analysis: the test still ends with the success toast.
    await waitFor(() => expect(screen.getByText("Modello pronto")).toBeTruthy());
    expect(success).toHaveBeenCalledWith("Modello pronto", {
      id: "model-preparation-done",
      description: "Le analisi usano il motore più veloce di questo dispositivo.",
      duration: 4000,
    });
    await waitFor(() => expect(card()).toBeNull());
  });

  it("ends a hidden test with its outcome toast", async () => {
    setUp();
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Chiudi" }));
    await act(async () => release());
    await waitFor(() => expect(screen.getByText("Le analisi usano il motore più veloce di questo dispositivo.")).toBeTruthy());
    expect(getState().status).toBe("ready");
    expect(indicator()).toBeNull();
    await waitFor(() => expect(card()).toBeNull());
  });

  it("reports a failed test for 6 seconds", async () => {
    const error = vi.spyOn(toast, "error");
    setUp(() => Number.NaN);
    await waitFor(() => expect(card()).not.toBeNull());
    await act(async () => release());
    await waitFor(() => expect(screen.getByText("Preparazione del modello non riuscita")).toBeTruthy());
    expect(screen.getByText("Le analisi funzionano comunque.")).toBeTruthy();
    expect(error).toHaveBeenCalledWith("Preparazione del modello non riuscita", {
      id: "model-preparation-done",
      description: "Le analisi funzionano comunque.",
      duration: 6000,
    });
    expect(getState().outcome).toBe("failed");
  });
});
