// Saves the editor's interval list a moment after each change: only the last list of a burst of
// changes is written, a change back to what is stored writes nothing, and a list whose write
// failed stays waiting, so that the next save (a change or a flush) writes it.

import { editCommandsSettled, queueEditCommand } from "./edit-command-queue";
import { intervalsJson, type Interval } from "./interval-list";

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export const AUTOSAVE_DELAY_MS = 250;
export const SAVED_BADGE_MS = 1000;

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const globalTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface EditAutosaveOptions {
  /** Writes a project's list (its JSON text). */
  save(projectId: string, intervalsJson: string): Promise<unknown>;
  /** A timed save failed (the screen shows its toast). */
  onSaveFailed(error: unknown): void;
  timers?: Timers;
}

interface PendingSave {
  projectId: string;
  intervalsJson: string;
}

type Listener = () => void;

export class EditAutosave {
  private readonly timers: Timers;
  private ready = false;
  /** The text the store holds, as far as a load or a successful save tells. */
  private stored = "";
  /** The text of the list on screen. */
  private latest = "";
  private projectId = "";
  private pending: PendingSave | null = null;
  private timer: unknown = null;
  private badgeTimer: unknown = null;
  /** The text of the newest save issued and not yet settled. */
  private issued: string | null = null;
  private issuedSeq = 0;
  private lastError: unknown = null;
  private status: SaveStatus = "idle";
  private readonly listeners = new Set<Listener>();

  constructor(private readonly options: EditAutosaveOptions) {
    this.timers = options.timers ?? globalTimers;
  }

  getStatus = (): SaveStatus => this.status;

  subscribeStatus = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** A freshly loaded list: it is what the store holds, so it is not saved. */
  loaded(projectId: string, list: readonly Interval[]): void {
    this.cancelTimer();
    this.projectId = projectId;
    this.stored = this.latest = intervalsJson(list);
    this.pending = null;
    this.ready = true;
  }

  /** Stops taking changes until the next load (a waiting save is written first). */
  unload(): void {
    this.flush();
    this.ready = false;
  }

  /** The list changed: its save waits for the delay, restarted by every further change. */
  changed(projectId: string, list: readonly Interval[]): void {
    if (!this.ready) return;
    const text = intervalsJson(list);
    this.projectId = projectId;
    this.latest = text;
    this.cancelTimer();
    if (text === (this.issued ?? this.stored)) {
      this.pending = null;
      return;
    }
    this.pending = { projectId, intervalsJson: text };
    this.timer = this.timers.set(() => this.onTimer(), AUTOSAVE_DELAY_MS);
  }

  /** Writes a waiting save at once (page hidden, leaving the editor). */
  flush(): void {
    this.cancelTimer();
    const save = this.pending;
    if (!save) return;
    this.pending = null;
    this.write(save, false);
  }

  /** Writes a waiting save and settles once every save has; rejects with the failure of the
   *  last one when the list on screen is not what the store holds. */
  async settle(): Promise<void> {
    this.flush();
    await editCommandsSettled();
    if (this.ready && this.latest !== this.stored) throw this.lastError ?? new Error("the edit list is not saved");
  }

  /** Leaving the editor: writes a waiting save and stops the timers. */
  dispose(): void {
    this.flush();
    this.cancelBadgeTimer();
    this.ready = false;
  }

  private onTimer(): void {
    this.timer = null;
    const save = this.pending;
    if (!save) return;
    this.pending = null;
    this.cancelBadgeTimer();
    this.setStatus("saving");
    this.write(save, true);
  }

  private write(save: PendingSave, timed: boolean): void {
    const seq = ++this.issuedSeq;
    this.issued = save.intervalsJson;
    queueEditCommand(() => this.options.save(save.projectId, save.intervalsJson)).then(
      () => {
        this.stored = save.intervalsJson;
        this.lastError = null;
        // A flush shows nothing by itself, but ends a badge that a timed save left.
        if (this.settledSave(seq) && (timed || this.status !== "idle")) {
          this.setStatus("saved");
          this.badgeTimer = this.timers.set(() => {
            this.badgeTimer = null;
            this.setStatus("idle");
          }, SAVED_BADGE_MS);
        }
      },
      (error: unknown) => {
        this.lastError = error;
        if (this.settledSave(seq) && this.pending === null && this.ready && this.latest !== this.stored) {
          // Kept for the next save; no timer, so a failing store is not asked again and again.
          this.pending = { projectId: this.projectId, intervalsJson: this.latest };
        }
        this.setStatus("error");
        if (timed) this.options.onSaveFailed(error);
        else console.error("[EditingView] Failed to flush pending save:", error);
      },
    );
  }

  /** Marks save `seq` settled; true when it was the newest one issued. */
  private settledSave(seq: number): boolean {
    if (seq !== this.issuedSeq) return false;
    this.issued = null;
    return true;
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  private cancelBadgeTimer(): void {
    if (this.badgeTimer !== null) this.timers.clear(this.badgeTimer);
    this.badgeTimer = null;
  }

  private setStatus(status: SaveStatus): void {
    if (status === this.status) return;
    this.status = status;
    for (const listener of [...this.listeners]) listener();
  }
}
