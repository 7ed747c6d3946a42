"use client";
// The engine test shown as toasts, with the running test's progress card.

import { Loader2Icon, XIcon } from "lucide-react";
import * as React from "react";
import { toast } from "sonner";

import { getState, hidePreparationToast, initEngineSelection } from "@/runs/engine-selection-store";
import { preparationPercent } from "@/frame/engine-menu-text";
import { OUTCOME_TOAST_ID, OUTCOME_TOASTS, PreparationToastController, RUNNING_TOAST_ID, type PreparationToaster } from "@/frame/preparation-toasts";
import { useEngineTestState } from "@/frame/use-engine-test-state";
import { ProgressBar } from "@/ui/progress-bar";

/** The running test's card: title, percent, what it is for, and a progress bar. */
export function PreparationToastCard() {
  const { progress, waitingAnalysis } = useEngineTestState();
  const percent = preparationPercent(progress);
  return (
    <div data-slot="model-preparation-toast" className="w-full rounded-lg border bg-popover p-4 text-popover-foreground shadow-lg font-sans">
      <div className="flex items-center gap-2">
        <Loader2Icon aria-hidden="true" className="size-4 shrink-0 animate-spin text-muted-foreground" />
        <span className="flex-1 text-callout font-medium">Preparazione del modello</span>
        <span className="text-caption tabular-nums text-muted-foreground">{percent}%</span>
        <button
          type="button"
          aria-label="Chiudi"
          onClick={hidePreparationToast}
          className="inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground outline-none hover:bg-border/50 hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/50"
        >
          <XIcon aria-hidden="true" className="size-3.5" />
        </button>
      </div>
      <p className="text-caption text-muted-foreground">
        {waitingAnalysis ? "L'analisi parte appena il modello è pronto." : "Ottimizzazione del modello per questo dispositivo."}
      </p>
      <ProgressBar value={percent} className="mt-3 h-1 bg-muted" fillClassName="duration-200" />
    </div>
  );
}

const sonnerToaster: PreparationToaster = {
  showRunning: () => {
    toast.custom(() => <PreparationToastCard />, {
      id: RUNNING_TOAST_ID,
      duration: Infinity,
      // A swipe or the toaster's own dismissal hides it; the end of the test dismisses it too.
      onDismiss: () => {
        if (getState().status === "testing") hidePreparationToast();
      },
    });
  },
  dismiss: (id) => {
    toast.dismiss(id);
  },
  outcome: (kind) => {
    const { title, description, duration } = OUTCOME_TOASTS[kind];
    const show = kind === "failed" ? toast.error : toast.success;
    show(title, { id: OUTCOME_TOAST_ID, description, duration });
  },
};

/** Mounted once after the toaster: starts the engine store and shows the engine test as toasts. */
export function ModelPreparationToast({ toaster = sonnerToaster }: { toaster?: PreparationToaster }) {
  const state = useEngineTestState();
  const [controller] = React.useState(() => new PreparationToastController(toaster));
  React.useEffect(initEngineSelection, []);
  const { status, progress, toastHidden, waitingAnalysis, outcome } = state;
  React.useEffect(() => {
    controller.update(getState());
  }, [controller, status, progress, toastHidden, waitingAnalysis, outcome]);
  return null;
}
