// Estimate of one video frame's duration from the media times of presented frames.

const WINDOW = 30;
const MAX_DELTA_SECONDS = 0.2;
export const DEFAULT_FRAME_SECONDS = 1 / 30;

export class FrameDurationEstimator {
  private deltas: number[] = [];
  private current = DEFAULT_FRAME_SECONDS;

  /** The median of the last 30 deltas (the upper middle one for an even count), 1/30 s before any. */
  get seconds(): number {
    return this.current;
  }

  /** Counts a frame-to-frame delta strictly between 0 and 0.2 s; others are ignored. */
  sample(delta: number): void {
    if (!(delta > 0 && delta < MAX_DELTA_SECONDS)) return;
    this.deltas.push(delta);
    if (this.deltas.length > WINDOW) this.deltas.shift();
    const sorted = [...this.deltas].sort((a, b) => a - b);
    this.current = sorted[Math.floor(sorted.length / 2)];
  }

  reset(): void {
    this.deltas = [];
    this.current = DEFAULT_FRAME_SECONDS;
  }
}
