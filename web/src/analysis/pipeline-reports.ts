// What the pipeline hands to its owner while it runs: log lines in batches, and progress only
// when it changes.

export type ProgressStage = "inference" | "intervals" | "done";

/** Log lines kept until a hand-over: at most once per 250 ms, or at once when forced. */
export class PipelineLog {
  static readonly INTERVAL_MS = 250;
  private lines: string[] = [];
  private lastFlush = 0;

  constructor(
    private readonly now: () => number,
    private readonly deliver: () => ((lines: string[]) => void) | null,
  ) {}

  add(line: string): void {
    this.lines.push(line);
  }

  flush(force = false): void {
    if (this.lines.length === 0) return;
    const now = this.now();
    if (!force && now - this.lastFlush < PipelineLog.INTERVAL_MS) return;
    const lines = this.lines;
    this.lines = [];
    this.lastFlush = now;
    this.deliver()?.(lines);
  }
}

/** Progress that never goes back and reaches the owner only when its whole percent or stage changes. */
export class ProgressReporter {
  last = -1;
  lastStage: ProgressStage | null = null;

  constructor(private readonly deliver: () => ((percent: number, stage: ProgressStage) => void) | null) {}

  report(percent: number, stage: ProgressStage): void {
    const value = Math.max(Math.floor(percent), this.last);
    if (value === this.last && stage === this.lastStage) return;
    this.last = value;
    this.lastStage = stage;
    this.deliver()?.(value, stage);
  }
}
