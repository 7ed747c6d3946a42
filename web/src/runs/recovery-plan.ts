// Start-up recovery decisions: what a native run journal's end means, and the order in which the
// recovered projects are replayed (at most one goes on analysing).
import type { RunEvent } from "@/bridge/types/analysis";
import { isAutoResumeReason } from "@/runs/pause-reasons";

export type RecoveryOutcome = "complete" | "continue" | "pause";

/** "complete" when the journal ends with "ended"; "continue" when the native run was still alive,
 *  or it ended with an error or a self-resuming interruption; otherwise "pause". */
export function recoveryOutcome(journal: { alive: boolean; end: RunEvent | null }): RecoveryOutcome {
  const end = journal.end;
  if (end?.type === "ended") return "complete";
  if (journal.alive) return "continue";
  if (end?.type === "error") return "continue";
  if (end?.type === "interrupted" && isAutoResumeReason(end.reason ?? "")) return "continue";
  return "pause";
}

/** Puts the "continue" entries last (the others keep their order) and turns every one of them
 *  but the very last entry into "pause". */
export function orderRecoveredRuns<E extends { outcome: RecoveryOutcome }>(entries: readonly E[]): E[] {
  const ordered = [...entries.filter((e) => e.outcome !== "continue"), ...entries.filter((e) => e.outcome === "continue")];
  return ordered.map((e, i) => (e.outcome === "continue" && i !== ordered.length - 1 ? { ...e, outcome: "pause" } : e));
}
