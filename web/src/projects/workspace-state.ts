// Which screen the project workspace shows, and what the analysis screen is told, from the run
// manager's snapshot of the project and its resolved status.

export type WorkspaceScreen = "progress" | "play-area" | "video-choice";
export type ProgressKind = "preparing" | "running" | "paused" | "error";

/** What the workspace reads of the run: the snapshot (if any) over the resolved status. */
export interface RunView {
  running: boolean;
  pausing: boolean;
  paused: boolean;
  progress: number;
  stage: string;
}

/** What is read of a run snapshot of the run manager. */
export interface SnapshotPhase {
  phase: string;
  progress: number;
  stage: string;
}

export function runView(snapshot: SnapshotPhase | undefined, projectStatus: string, projectProgress: number): RunView {
  if (!snapshot) return { running: false, pausing: false, paused: projectStatus === "paused", progress: projectProgress, stage: "" };
  return {
    running: snapshot.phase === "running",
    pausing: snapshot.phase === "pausing",
    paused: snapshot.phase === "pausing" || snapshot.phase === "paused",
    progress: snapshot.progress,
    stage: snapshot.stage,
  };
}

const PROGRESS_STATUSES = new Set(["extracting", "paused", "error"]);

/** First match: the analysis screen, the play-area editor, the video choice. */
export function workspaceScreen(run: RunView, projectStatus: string, hasVideoSource: boolean, sourceUnavailable: boolean): WorkspaceScreen {
  if (run.running || run.paused || PROGRESS_STATUSES.has(projectStatus)) return "progress";
  if (hasVideoSource && !sourceUnavailable) return "play-area";
  return "video-choice";
}

/** The screen's name for the screen-time count. */
export function screenName(screen: WorkspaceScreen): "analysis" | "playing_area" | "home" {
  return screen === "progress" ? "analysis" : screen === "play-area" ? "playing_area" : "home";
}

export function progressKind(run: RunView, projectStatus: string): ProgressKind {
  if (run.running && run.stage === "") return "preparing";
  if (run.running || run.pausing) return "running";
  if (projectStatus === "error" || (projectStatus === "extracting" && !run.paused)) return "error";
  return "paused";
}

/** The progress floored and kept within 0..100. */
export function shownPercent(progress: number): number {
  return Number.isFinite(progress) ? Math.min(100, Math.max(0, Math.floor(progress))) : 0;
}

export const INTERRUPTED_TEXT = "L'analisi si è interrotta prima della fine.";

/** A failure that means the video file cannot be read any more. */
export function isSourceUnavailableText(text: string): boolean {
  return /404|not\s*found|caricamento/i.test(text);
}

/** A failure that means the web view cannot decode the file. */
export function isCodecText(text: string): boolean {
  return /codec|decode|src_not_supported|format/i.test(text);
}
