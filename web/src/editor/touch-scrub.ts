// Finger scrubbing of the touch timeline: once per animation frame the strip's scroll offset is
// read and, when it moved, the player seeks to the time under the centre, with a haptic tick when
// an interval edge was crossed. After the finger lifts, momentum scrolling keeps seeking until the
// strip has rested for a few frames.

import type { AnimationFrames } from "./player-controller";
import { crossesEdge, HAPTIC_INTERVAL_MS, STILL_FRAMES_TO_END } from "./touch-timeline-geometry";

export interface ScrubTarget {
  readOffset(): number;
  pps(): number;
  duration(): number;
  edges(): readonly number[];
  seek(time: number): void;
  tick(): void;
  /** Milliseconds of a monotonic clock. */
  now(): number;
  /** The scrub ended by itself (the strip rested after the finger lifted). */
  ended?(): void;
}

export class ScrubLoop {
  /** A finger is on the strip. */
  fingerDown = false;
  private handle: number | null = null;
  private lastOffset = 0;
  private prevTime = 0;
  private lastTick = Number.NEGATIVE_INFINITY;
  private still = 0;

  constructor(
    private readonly target: ScrubTarget,
    private readonly frames: AnimationFrames,
  ) {}

  /** The user is scrolling the strip. */
  get active(): boolean {
    return this.handle !== null;
  }

  /** Starts the loop unless it runs; `time` is the playhead time now. */
  start(time: number): void {
    if (this.handle !== null) return;
    this.lastOffset = this.target.readOffset();
    this.prevTime = time;
    this.lastTick = Number.NEGATIVE_INFINITY;
    this.still = 0;
    this.handle = this.frames.request(this.frame);
  }

  /** Ends user scrolling at once (a tap, an edge drag, the timeline going away). */
  stop(): void {
    if (this.handle !== null) this.frames.cancel(this.handle);
    this.handle = null;
  }

  private readonly frame = (): void => {
    const t = this.target;
    const offset = t.readOffset();
    if (offset !== this.lastOffset) {
      this.lastOffset = offset;
      this.still = 0;
      const pps = t.pps();
      const time = Math.min(Math.max(pps > 0 ? offset / pps : 0, 0), Math.max(0, t.duration()));
      t.seek(time);
      const now = t.now();
      if (crossesEdge(t.edges(), this.prevTime, time) && now - this.lastTick >= HAPTIC_INTERVAL_MS) {
        t.tick();
        this.lastTick = now;
      }
      this.prevTime = time;
    } else if (!this.fingerDown && ++this.still >= STILL_FRAMES_TO_END) {
      this.handle = null;
      t.ended?.();
      return;
    }
    this.handle = this.frames.request(this.frame);
  };
}
