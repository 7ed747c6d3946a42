// The run's time grid (start time plus k / targetFps, accumulated by addition, below the end
// time), each grid time served by the first decoded frame whose display interval ends after it.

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
    return !(this.g < this.endTime);
  }

  get pending(): number {
    return this.queue.length;
  }

  /** Queues a clone of `frame` for every grid time before `endUs` (microseconds), or every remaining one when null. */
  fill(frame: F, endUs: number | null): void {
    while (this.g < this.endTime && (endUs === null || this.g * 1_000_000 < endUs)) {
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
