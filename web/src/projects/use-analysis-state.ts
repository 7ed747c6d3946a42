// The run manager's state, read live by the project screens.
import { useSyncExternalStore } from "react";

import { getAnalysisState, getServerAnalysisState, subscribe, type AnalysisState } from "@/runs/analysis-run-manager";

export function useAnalysisState(): AnalysisState {
  return useSyncExternalStore(subscribe, getAnalysisState, getServerAnalysisState);
}
