// The export of the kept intervals to one MP4 file: the save dialog, the progress fed by the
// "export-progress" event, the command, and the outcome (a toast with the reveal action and a
// notification, or the error kept in the progress dialog until it is closed).

import { exportTrimmedVideo } from "@/bridge/commands";
import { notifyIfUnfocused, revealInFolder, saveFileDialog, type SaveDialogOptions } from "@/bridge/desktop";
import { listenExportProgress } from "@/bridge/events";
import { currentNavigator, isIOSPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import type { ExportProgress, ExportResult } from "@/bridge/types/export";
import { countExport } from "@/runs/running-exports";
import { errorText } from "@/ui/error-text";
import { toastError, toastSuccess, type ToastAction } from "@/ui/toaster";

import { effectiveSelection, type ExportSelection } from "./export-selection";
import { buildExportFileName, exportedFileName, revealLabel, type ExportVariant } from "./export-names";
import type { Interval } from "./interval-list";

export const EXPORT_DONE_TITLE = "Esportazione completata";

export interface ExportFlowState {
  /** The progress dialog is shown. */
  open: boolean;
  progress: ExportProgress | null;
  error: string | null;
}

const CLOSED: ExportFlowState = { open: false, progress: null, error: null };

/** An export is under way: the dialog is open and shows no error. */
export function isExportActive(state: ExportFlowState): boolean {
  return state.open && state.error === null;
}

/**
 * The intervals to export: all of them (null) for "full"; for "selection" the selection in the
 * order it was made, else the interval under the playhead alone; undefined when there is none.
 */
export function exportIndices(variant: ExportVariant, selection: ExportSelection, length: number, currentIndex: number): number[] | null | undefined {
  if (variant === "full") return null;
  const chosen = effectiveSelection(selection, length);
  if (chosen.length > 0) return chosen;
  return currentIndex >= 0 && currentIndex < length ? [currentIndex] : undefined;
}

export interface ExportDeps {
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  listenProgress(handler: (progress: ExportProgress) => void): Promise<() => void>;
  exportVideo(projectId: string, outputPath: string, indices: number[] | null): Promise<ExportResult>;
  revealInFolder(path: string): Promise<unknown>;
  notifyIfUnfocused(title: string, body: string): Promise<unknown>;
  toastSuccess(title: string, description?: string, action?: ToastAction): void;
  toastError(title: string, description?: string): void;
  insideShell(): boolean;
  isIOS(): boolean;
  userAgent(): string;
  now(): Date;
}

export const defaultExportDeps: ExportDeps = {
  saveDialog: saveFileDialog,
  listenProgress: listenExportProgress,
  exportVideo: exportTrimmedVideo,
  revealInFolder,
  notifyIfUnfocused,
  toastSuccess,
  toastError,
  insideShell: isInsideShell,
  isIOS: () => isIOSPlatform(),
  userAgent: () => currentNavigator()?.userAgent ?? "",
  now: () => new Date(),
};

export interface ExportRequest {
  variant: ExportVariant;
  projectId: string;
  projectName: string;
  intervals: readonly Interval[];
  selection: ExportSelection;
  currentIndex: number;
  /** Settles once the list on screen is stored (the export reads the stored list); a rejection
   *  fails the export with its text. */
  prepare?: () => Promise<void>;
}

const MP4_FILTER = [{ name: "Video MP4", extensions: ["mp4"] }];

type Listener = () => void;

export class ExportFlow {
  private state: ExportFlowState = CLOSED;
  private readonly listeners = new Set<Listener>();
  private unlisten: (() => void) | null = null;
  private starting = false;
  private disposed = false;

  constructor(private readonly deps: ExportDeps = defaultExportDeps) {}

  getState = (): ExportFlowState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Starts an export unless one is shown (running or failed), there is nothing to export, or
   *  the project has no name. */
  async start(request: ExportRequest): Promise<void> {
    const { variant, projectId, projectName, intervals } = request;
    if (this.state.open || this.starting || this.disposed || intervals.length === 0 || projectName === "") return;
    const indices = exportIndices(variant, request.selection, intervals.length, request.currentIndex);
    if (indices === undefined) return;
    const deps = this.deps;
    this.starting = true;
    let outputPath: string;
    try {
      const chosen = await deps.saveDialog({
        defaultPath: buildExportFileName(projectName, variant, deps.now()),
        filters: MP4_FILTER,
      });
      if (chosen === null || this.disposed) return;
      outputPath = chosen;
      this.stopListening();
      const unlisten = await deps.listenProgress((progress) => this.patch({ progress }));
      if (this.disposed) {
        unlisten();
        return;
      }
      this.unlisten = unlisten;
    } catch (error) {
      deps.toastError("Esportazione non avviata", errorText(error));
      return;
    } finally {
      this.starting = false;
    }
    const count = indices ? indices.length : intervals.length;
    this.patch({ open: true, error: null, progress: { stage: "probe", current: 0, total: count + 1, percent: null } });

    let result: ExportResult;
    try {
      await request.prepare?.();
      result = await countExport(() => deps.exportVideo(projectId, outputPath, indices));
    } catch (error) {
      this.stopListening();
      this.patch({ error: errorText(error) });
      return;
    }
    this.stopListening();
    this.patch({ open: false, progress: null });
    this.announce(projectName, result.outputPath);
  }

  /** "Chiudi" after a failure. */
  close(): void {
    this.stopListening();
    this.set(CLOSED);
  }

  /** The editor is shown (again). */
  activate(): void {
    this.disposed = false;
  }

  /** The editor went away: the progress listener goes; a running export still ends with its
   *  toast and notification. */
  dispose(): void {
    this.disposed = true;
    this.stopListening();
  }

  private announce(projectName: string, outputPath: string): void {
    const deps = this.deps;
    const fileName = exportedFileName(outputPath);
    const native = deps.insideShell() && !deps.isIOS();
    const reveal: ToastAction | undefined = native
      ? {
          label: revealLabel(deps.userAgent()),
          onClick: () => {
            deps.revealInFolder(outputPath).catch(() => {
              deps.toastError("File non trovato", `${fileName} non è più nella cartella in cui è stato esportato`);
            });
          },
        }
      : undefined;
    deps.toastSuccess(EXPORT_DONE_TITLE, fileName, reveal);
    if (!native) return;
    Promise.resolve()
      .then(() => deps.notifyIfUnfocused(EXPORT_DONE_TITLE, `${projectName} · ${fileName}`))
      .catch((error: unknown) => console.error("[notify] failed:", error));
  }

  private stopListening(): void {
    const unlisten = this.unlisten;
    this.unlisten = null;
    unlisten?.();
  }

  private patch(changes: Partial<ExportFlowState>): void {
    this.set({ ...this.state, ...changes });
  }

  private set(next: ExportFlowState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
