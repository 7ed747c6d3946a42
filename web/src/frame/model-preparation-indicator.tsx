"use client";
// The sidebar's mark of a running engine test whose toast is hidden.

import { Loader2Icon } from "lucide-react";

import { showPreparationToast } from "@/runs/engine-selection-store";
import { preparationPercent } from "@/frame/engine-menu-text";
import { useEngineTestState } from "@/frame/use-engine-test-state";

/** In the sidebar's header while the test runs with its toast hidden: brings the toast back. */
export function ModelPreparationIndicator() {
  const { status, toastHidden, progress } = useEngineTestState();
  if (status !== "testing" || !toastHidden) return null;
  return (
    <button
      type="button"
      data-slot="model-preparation-indicator"
      aria-label="Preparazione del modello in corso"
      onClick={showPreparationToast}
      className="inline-flex h-7 shrink-0 items-center gap-1.5 rounded-md px-2 text-caption tabular-nums text-muted-foreground outline-none hover:bg-border focus-visible:ring-2 focus-visible:ring-ring/50"
    >
      <Loader2Icon aria-hidden="true" className="size-3.5 animate-spin" />
      {preparationPercent(progress)}%
    </button>
  );
}
