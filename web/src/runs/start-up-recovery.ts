// The list of runs to replay at start-up: every project that an earlier start left "extracting"
// (and that is not the active one) becomes "paused"; its native run, if still alive, is stopped,
// and a journal holding frames after the last stored row gives a run to replay.
import type { RunLogEntry } from "@/runs/analysis-state";
import { orderRecoveredRuns, recoveryOutcome, type RecoveryOutcome } from "@/runs/recovery-plan";
import type { JournalFrame, RunManagerDeps } from "@/runs/run-manager-deps";

export interface RecoveryEntry {
  projectId: string;
  outcome: RecoveryOutcome;
  /** The journal's frames after the last stored row. */
  frames: JournalFrame[];
  videoSrc: string;
  /** The stored log, continued by the replayed run. */
  logs: RunLogEntry[];
  progress: number;
}

/** The entries in replay order. A failure of the project list or of an unguarded step stops the
 *  gathering; what was gathered until then is still answered. */
export async function gatherRecoveredRuns(deps: RunManagerDeps, activeProjectId: string | null): Promise<RecoveryEntry[]> {
  const found: { index: number; entry: RecoveryEntry }[] = [];
  try {
    const projects = await deps.store.getProjects();
    await Promise.all(
      projects.map(async (project, index) => {
        if (project.status !== "extracting" || project.id === activeProjectId) return;
        const entry = await recoverProject(deps, project.id, project.progress, project.video_path);
        if (entry) found.push({ index, entry });
      }),
    );
  } catch (error) {
    console.warn("[analysis] start-up recovery stopped:", error);
  }
  return orderRecoveredRuns(found.sort((a, b) => a.index - b.index).map((f) => f.entry));
}

async function recoverProject(deps: RunManagerDeps, projectId: string, progress: number, videoPath: string | null): Promise<RecoveryEntry | null> {
  const { store } = deps;
  const journal = await deps.recoverNativeRun(projectId);
  let frames: JournalFrame[] = [];
  if (journal) {
    const last = await store.getLastFrameIndex(projectId).catch(() => null);
    frames = journal.frames.filter((f) => f.frameIdx > (last ?? -1));
  }
  await store.updateProjectStatus(projectId, "paused", progress).catch(() => {});
  if (!journal) return null;
  if (frames.length === 0 || !videoPath) {
    await deps.clearNativeJournal(projectId);
    return null;
  }
  const logs = await storedLog(deps, projectId);
  return { projectId, outcome: recoveryOutcome(journal), frames, videoSrc: deps.videoUrl(videoPath), logs, progress };
}

/** The stored log as a list; none, or one that cannot be read, is empty. */
async function storedLog(deps: RunManagerDeps, projectId: string): Promise<RunLogEntry[]> {
  try {
    const text = await deps.store.getLogs(projectId);
    const parsed: unknown = text === null ? [] : JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as RunLogEntry[]) : [];
  } catch {
    return [];
  }
}
