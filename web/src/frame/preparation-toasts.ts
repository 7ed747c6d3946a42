// When the model-preparation toasts come and go: the running test's toast (unless the user hid
// it), then one outcome toast, which also comes when the running one was hidden.
import type { EngineTestState } from "@/runs/engine-selection-store";

export const RUNNING_TOAST_ID = "model-preparation";
export const OUTCOME_TOAST_ID = "model-preparation-done";

export const OUTCOME_TOASTS = {
  failed: {
    title: "Preparazione del modello non riuscita",
    description: "Le analisi funzionano comunque.",
    duration: 6000,
  },
  ready: {
    title: "Modello pronto",
    description: "Le analisi usano il motore più veloce di questo dispositivo.",
    duration: 4000,
  },
} as const;

/** What the controller does with toasts (sonner in the page). */
export interface PreparationToaster {
  /** Shows or updates the running test's toast. */
  showRunning(): void;
  dismiss(id: string): void;
  outcome(kind: "failed" | "ready"): void;
}

export class PreparationToastController {
  private testShown = false;

  constructor(private readonly toaster: PreparationToaster) {}

  update(state: EngineTestState): void {
    if (state.status === "testing") {
      this.testShown = true;
      if (state.toastHidden) this.toaster.dismiss(RUNNING_TOAST_ID);
      else this.toaster.showRunning();
      return;
    }
    if (!this.testShown) return;
    this.testShown = false;
    this.toaster.dismiss(RUNNING_TOAST_ID);
    this.toaster.outcome(state.outcome === "failed" ? "failed" : "ready");
  }
}
