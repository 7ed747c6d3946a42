import { describe, expect, it } from "vitest";

import type { EngineTestState } from "@/runs/engine-selection-store";
import { engineTestState } from "@test-support/runs/engine-test-state";
import { PreparationToastController, type PreparationToaster } from "@/frame/preparation-toasts";

const base = engineTestState();

function recorder(): { toaster: PreparationToaster; seen: string[] } {
  const seen: string[] = [];
  return {
    seen,
    toaster: {
      showRunning: () => seen.push("show running"),
      dismiss: (id) => seen.push(`dismiss ${id}`),
      outcome: (kind) => seen.push(`outcome ${kind}`),
    },
  };
}

describe("the model-preparation toasts", () => {
  it.each<{ what: string; states: Partial<EngineTestState>[]; seen: string[] }>([
    {
      what: "a test that ends with a record",
      states: [
        { status: "testing", progress: 0 },
        { status: "testing", progress: 0.5 },
        { status: "ready", outcome: "ready" },
      ],
      seen: ["show running", "show running", "dismiss model-preparation", "outcome ready"],
    },
    {
      what: "a hidden test that fails",
      states: [
        { status: "testing", progress: 0 },
        { status: "testing", progress: 0.2, toastHidden: true },
        { status: "testing", progress: 0.4, toastHidden: true },
        { status: "pending", outcome: "failed", toastHidden: true },
      ],
      seen: ["show running", "dismiss model-preparation", "dismiss model-preparation", "dismiss model-preparation", "outcome failed"],
    },
    {
      what: "a hidden test stopped for an analysis, whose toast comes back",
      states: [
        { status: "testing", toastHidden: true },
        { status: "testing", toastHidden: false, waitingAnalysis: true },
        { status: "pending", outcome: "ready" },
      ],
      seen: ["dismiss model-preparation", "show running", "dismiss model-preparation", "outcome ready"],
    },
    {
      what: "a start without a test",
      states: [{ status: "loading" }, { status: "ready" }, { status: "pending", error: "x" }],
      seen: [],
    },
  ])("$what", ({ states, seen }) => {
    const r = recorder();
    const controller = new PreparationToastController(r.toaster);
    for (const s of states) controller.update({ ...base, ...s });
    expect(r.seen).toEqual(seen);
    // The outcome comes once.
    controller.update({ ...base, ...states.at(-1) });
    expect(r.seen).toEqual(seen);
  });
});
