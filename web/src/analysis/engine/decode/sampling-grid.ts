// The run's time grid (start time plus k / targetFps, accumulated by addition, below the end
// time), each grid time served by the first decoded frame whose display interval ends after it.
// A time within a microsecond of a frame boundary counts as that boundary, so that the rounding
// of the sums never picks the frame before the one that starts there, nor a time just short of
// the end time.

/** How close to a frame boundary (µs) a grid time counts as on it. */
export const BOUNDARY_TOLERANCE_US = 1;

/** Whether time `t` (s) lies before the boundary `boundUs`, by more than the tolerance. */
export function before(t: number, boundUs: number): boolean {
  return t * 1_000_000 < boundUs - BOUNDARY_TOLERANCE_US;
}

export interface GridFrame<F> {
  /** A clone that the receiver owns and must close. */
  frame: F;
  frameIdx: number;
  /** Grid time in seconds. */
  timestamp: number;
}

export class FrameGrid<F> {
  private g: number;
  private n: number;
  private readonly queue: GridFrame<F>[] = [];

  constructor(
    startTime: number,
    startFrame: number,
    private readonly targetFps: number,
    private readonly endTime: number,
    private readonly clone: (frame: F) => F,
  ) {
    this.g = startTime;
    this.n = startFrame;
  }

  /** No grid time is left below the end time. */
  get exhausted(): boolean {
    return !before(this.g, this.endTime * 1_000_000);
  }

  get pending(): number {
    return this.queue.length;
  }

  /** Queues a clone of `frame` for every grid time before `endUs` (microseconds), or every remaining one when null. */
  fill(frame: F, endUs: number | null): void {
    while (!this.exhausted && (endUs === null || before(this.g, endUs))) {
      this.queue.push({ frame: this.clone(frame), frameIdx: this.n, timestamp: this.g });
      this.n += 1;
      this.g += 1 / this.targetFps;
    }
  }

  take(): GridFrame<F> | undefined {
    return this.queue.shift();
  }

  /** Closes and forgets every queued frame. */
  clear(close: (frame: F) => void): void {
    for (const item of this.queue.splice(0)) close(item.frame);
  }
}
