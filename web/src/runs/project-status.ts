// The status a screen shows for a project: the live snapshot when there is one, else the stored
// status, where "extracting" without a live run means the run was cut short.
import { getAnalysisState, type AnalysisState } from "@/runs/analysis-state";

export interface ShownStatus {
  status: string;
  progress: number;
  /** The project's run is the active one. */
  running: boolean;
}

export function resolveProjectStatus(projectId: string, storedStatus: string, storedProgress: number, state: AnalysisState = getAnalysisState()): ShownStatus {
  const running = state.activeProjectId === projectId;
  const snapshot = state.runs.get(projectId);
  if (snapshot) {
    const status = snapshot.phase === "running" ? "extracting" : snapshot.phase === "pausing" ? "paused" : snapshot.phase;
    return { status, progress: snapshot.progress, running };
  }
  return { status: storedStatus === "extracting" ? "paused" : storedStatus, progress: storedProgress, running };
}
