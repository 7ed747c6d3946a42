import { describe, expect, it } from "vitest";

import { chooseEngineFor } from "@/runs/engine-records";
import type { EngineSelectionRecord, EngineTestState, EngineTestStatus } from "@/runs/engine-selection-store";
import { engineTestState } from "@test-support/runs/engine-test-state";
import { engineItems, formatTestedAt, menuStatus, preparationPercent, selectedEngine } from "@/frame/engine-menu-text";

const record = (over: Partial<EngineSelectionRecord> = {}): EngineSelectionRecord => ({
  testedAt: "2026-12-15T06:36:41.123Z",
  native: { available: true, throughput: 24.56, label: "CPU", sessions: 2 },
  webview: { available: true, throughput: 7.04, label: "WebGPU (cpu)", workers: 2, maxScoreDiff: 0.02 },
  recommended: "native",
  userChoice: null,
  ...over,
});

function state(status: EngineTestStatus, rec: EngineSelectionRecord | null): EngineTestState {
  return engineTestState({ status, record: rec, progress: status === "testing" ? 0.5 : null });
}

/** The menu's texts, one line per part, as a user reads them. */
function menuText(s: EngineTestState): string[] {
  const inUse = chooseEngineFor(s.status, s.record);
  const status = menuStatus(s, inUse, "UTC");
  return [
    ...engineItems(s).map((i) => `${i.name}${i.recommended ? " [Consigliato]" : ""} | ${i.figure} | ${i.detail}${i.disabled ? " (disabled)" : ""}`),
    `In uso: ${status.inUse}${status.inUseSuffix}`,
    status.detail,
    status.repeatLabel === null ? "no repeat" : `${status.repeatLabel}${status.repeatDisabled ? " (disabled)" : ""}`,
    `selected ${selectedEngine(s, inUse)}`,
  ];
}

describe("the engine menu's texts", () => {
  it.each<{ what: string; s: EngineTestState; text: string[] }>([
    {
      what: "loading",
      s: state("loading", null),
      text: [
        "Nativo | — | motore dell'app (disabled)",
        "WebView | — | pipeline nel browser (disabled)",
        "In uso: Nativo (in attesa del test)",
        "Nessun test",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "browser",
      s: state("browser", null),
      text: [
        "WebView | — | pipeline nel browser (disabled)",
        "In uso: WebView",
        "Nel browser è disponibile solo la pipeline WebView.",
        "no repeat",
        "selected webview",
      ],
    },
    {
      what: "pending without a record",
      s: state("pending", null),
      text: [
        "Nativo | — | motore dell'app (disabled)",
        "WebView | — | pipeline nel browser (disabled)",
        "In uso: Nativo (in attesa del test)",
        "Test in attesa…",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "pending with an old record",
      s: state("pending", record()),
      text: [
        "Nativo | 24,6 inf/s | CPU, 2 sessioni",
        "WebView | 7,0 inf/s | WebGPU (cpu), 2 worker",
        "In uso: Nativo (consigliato)",
        "Test in attesa…",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "testing without a record",
      s: state("testing", null),
      text: [
        "Nativo | — | motore dell'app (disabled)",
        "WebView | — | pipeline nel browser (disabled)",
        "In uso: Nativo (in attesa del test)",
        "Test in corso…",
        "Test in corso… (disabled)",
        "selected native",
      ],
    },
    {
      what: "testing with the user's choice",
      s: state("testing", record({ userChoice: "webview" })),
      text: [
        "Nativo [Consigliato] | 24,6 inf/s | CPU, 2 sessioni",
        "WebView | 7,0 inf/s | WebGPU (cpu), 2 worker",
        "In uso: WebView (scelto da te)",
        "Test in corso…",
        "Test in corso… (disabled)",
        "selected webview",
      ],
    },
    {
      what: "ready",
      s: state("ready", record()),
      text: [
        "Nativo [Consigliato] | 24,6 inf/s | CPU, 2 sessioni",
        "WebView | 7,0 inf/s | WebGPU (cpu), 2 worker",
        "In uso: Nativo (consigliato)",
        "Ultimo test: 15/12/2026, 06:36",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "ready with the user's choice of the recommended engine",
      s: state("ready", record({ userChoice: "native" })),
      text: [
        "Nativo [Consigliato] | 24,6 inf/s | CPU, 2 sessioni",
        "WebView | 7,0 inf/s | WebGPU (cpu), 2 worker",
        "In uso: Nativo (scelto da te)",
        "Ultimo test: 15/12/2026, 06:36",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "ready with an unavailable in-window engine and one native session",
      s: state(
        "ready",
        record({
          native: { available: true, throughput: 9, label: "CPU", sessions: 1 },
          webview: { available: false, reason: "outputs differ from the CPU reference (max score difference 0.231)", workers: 2 },
        }),
      ),
      text: [
        "Nativo [Consigliato] | 9,0 inf/s | CPU",
        "WebView | non disponibile | outputs differ from the CPU reference (max score difference 0.231) (disabled)",
        "In uso: Nativo (consigliato)",
        "Ultimo test: 15/12/2026, 06:36",
        "Ripeti test",
        "selected native",
      ],
    },
    {
      what: "ready with a failed native engine and an available one without a throughput",
      s: state("ready", record({ native: { available: false }, webview: { available: true, label: "WebGPU (gpu-input)" }, recommended: "webview" })),
      text: [
        "Nativo | non disponibile |  (disabled)",
        "WebView [Consigliato] | — | WebGPU (gpu-input)",
        "In uso: WebView (consigliato)",
        "Ultimo test: 15/12/2026, 06:36",
        "Ripeti test",
        "selected webview",
      ],
    },
  ])("$what", ({ s, text }) => {
    expect(menuText(s)).toEqual(text);
  });

  it("writes the test's date in the Italian form, in local time", () => {
    expect(formatTestedAt("2026-12-15T06:36:41.123Z", "UTC")).toBe("15/12/2026, 06:36");
    expect(formatTestedAt("2026-01-02T23:05:00.000Z", "Europe/Rome")).toBe("03/01/2026, 00:05");
  });

  it.each([
    [null, 0],
    [0, 0],
    [0.004, 0],
    [0.125, 13],
    [0.999, 100],
    [1, 100],
  ])("shows progress %s as %s %", (progress, percent) => {
    expect(preparationPercent(progress)).toBe(percent);
  });
});
