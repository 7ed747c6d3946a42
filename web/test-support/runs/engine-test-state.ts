// An engine store state for the tests of what reads it: no test running, nothing hidden, nothing
// waiting; tests override what they look at.
import type { EngineTestState } from "@/runs/engine-selection-store";

export function engineTestState(overrides: Partial<EngineTestState> = {}): EngineTestState {
  return {
    status: "pending",
    record: null,
    error: null,
    progress: null,
    outcome: null,
    toastHidden: false,
    waitingAnalysis: false,
    ...overrides,
  };
}
