// Results of a run that decodes its own frames go to the page in batches, to limit message
// traffic. The rule is checked only when a frame is emitted: there is no timer, so a partial
// batch waits for the next frame or the end of the run.
import type { FrameOutput } from "@/analysis/types";

/** A batch goes out once this many frames wait... */
export const RESULT_BATCH_MAX_FRAMES = 8;
/** ...or once this many ms have passed since the previous batch. */
export const RESULT_BATCH_MAX_MS = 100;

export class ResultBatcher {
  /** Emitted, not yet posted. */
  pending: FrameOutput[] = [];
  /** When the previous batch went out; initially the run's start. */
  lastPost: number;

  constructor(
    private readonly post: (frames: FrameOutput[]) => void,
    private readonly now: () => number,
  ) {
    this.lastPost = now();
  }

  emit(frame: FrameOutput): void {
    this.pending.push(frame);
    if (this.pending.length < RESULT_BATCH_MAX_FRAMES && this.now() - this.lastPost < RESULT_BATCH_MAX_MS) return;
    this.flush();
  }

  /** Posts whatever waits (nothing when nothing does). */
  flush(): void {
    if (this.pending.length === 0) return;
    const frames = this.pending;
    this.pending = [];
    this.post(frames);
    this.lastPost = this.now();
  }

  /** A stopped run's pending results are dropped. */
  drop(): void {
    this.pending = [];
  }
}
