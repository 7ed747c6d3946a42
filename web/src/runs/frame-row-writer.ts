// A run's frame rows on their way to the store: batched, written one batch at a time in frame
// order. A batch that fails stays at the front and goes out again with the next flush; after a
// bounded number of failed tries the rows are given up, and from then on nothing more of the run
// is written, so the stored rows stay an unbroken prefix and a resume starts at the first lost
// frame.
import { storeRow, type FrameRow } from "@/runs/frame-rows";
import type { FrameResultRow } from "@/bridge/types/store";

/** Tries of one batch before its rows are given up. */
export const ROW_WRITE_ATTEMPTS = 4;
/** Wait between tries when a run's rows must be settled (pause, failure, completion). */
export const ROW_RETRY_DELAY_MS = 1000;

export interface RowsGivenUp {
  rows: number;
  error: unknown;
}

export interface FrameRowWriterOptions {
  save(rows: FrameResultRow[]): Promise<unknown>;
  /** Whether writes are skipped (the run was discarded). */
  skipped(): boolean;
  /** Called once, when rows are given up. */
  onGiveUp(lost: RowsGivenUp): void;
  delay(ms: number): Promise<void>;
}

export class FrameRowWriter {
  private batch: FrameRow[] = [];
  /** Rows of failed writes, sent first next time. */
  private held: FrameResultRow[] = [];
  private failures = 0;
  private chain: Promise<void> = Promise.resolve();
  /** Set when rows were given up. */
  lost: RowsGivenUp | null = null;

  constructor(private readonly options: FrameRowWriterOptions) {}

  add(row: FrameRow): void {
    this.batch.push(row);
  }

  /** Forgets the rows not yet handed to a write. */
  clear(): void {
    this.batch = [];
  }

  /** Hands the pending rows to a write at the end of the chain; answers the chain's new tail. */
  flush(): Promise<void> {
    const batch = this.batch;
    this.batch = [];
    this.chain = this.chain.then(() => this.write(batch));
    return this.chain;
  }

  /** Every write queued so far has run. */
  settled(): Promise<void> {
    return this.chain;
  }

  /** Flushes, and tries again while failed rows wait, until they are stored or given up. */
  async settle(): Promise<void> {
    await this.flush();
    while (this.held.length > 0 && !this.lost && !this.options.skipped()) {
      await this.options.delay(ROW_RETRY_DELAY_MS);
      await this.flush();
    }
  }

  private async write(batch: FrameRow[]): Promise<void> {
    if (this.options.skipped() || this.lost) return;
    const rows = this.held.concat(batch.map(storeRow));
    if (rows.length === 0) return;
    try {
      await this.options.save(rows);
      this.held = [];
      this.failures = 0;
    } catch (error) {
      this.failures += 1;
      if (this.failures < ROW_WRITE_ATTEMPTS) {
        this.held = rows;
        return;
      }
      this.held = [];
      this.lost = { rows: rows.length, error };
      this.options.onGiveUp(this.lost);
    }
  }
}
