// One pointer gesture on the desktop timeline, from press to release, free of the DOM: the view
// feeds it content x positions and it calls the timeline's callbacks.

import type { Interval } from "./interval-list";
import { isDragDistance, isScrollMode, moveInterval, resizeEnd, resizeStart, timeAtX, type GestureKind } from "./timeline-drag";

export interface GesturePress {
  kind: GestureKind;
  /** The pressed interval for "interval" and the resize kinds, else -1. */
  index: number;
  /** Content x of the press. */
  x: number;
  /** The pointer is not a mouse (touch or pen). */
  touchLike: boolean;
}

export interface GestureEnv {
  intervals(): readonly Interval[];
  pps(): number;
  duration(): number;
  isSelected(index: number): boolean;
}

export interface GestureCallbacks {
  onChangeTime(time: number): void;
  onChangeIntervals(intervals: Interval[]): void;
  onPausePlayback(): void;
  onBeginEditGesture(): void;
  onEndEditGesture(): void;
  onToggleIntervalSelection(index: number, additive: boolean): void;
  onClearIntervalSelection(): void;
}

const EDIT_KINDS: readonly GestureKind[] = ["interval", "resize-start", "resize-end"];

export class TimelineGesture {
  readonly scrollMode: boolean;
  private dragging = false;
  private editing = false;
  private ended = false;
  private readonly s0: number;
  private readonly e0: number;

  constructor(
    private readonly press: GesturePress,
    private readonly env: GestureEnv,
    private readonly callbacks: GestureCallbacks,
  ) {
    const selected = press.index >= 0 && env.isSelected(press.index);
    this.scrollMode = isScrollMode(press.kind, press.touchLike, selected);
    const interval = env.intervals()[press.index];
    this.s0 = interval?.start ?? 0;
    this.e0 = interval?.end ?? 0;
    if (press.kind === "track" && !press.touchLike) callbacks.onClearIntervalSelection();
    if (!this.scrollMode && EDIT_KINDS.includes(press.kind) && interval) {
      this.editing = true;
      callbacks.onBeginEditGesture();
      if (press.kind !== "interval") callbacks.onPausePlayback();
    }
  }

  get isDrag(): boolean {
    return this.dragging;
  }

  move(x: number): void {
    if (this.ended) return;
    const dx = x - this.press.x;
    if (!this.dragging && !isDragDistance(dx)) return;
    this.dragging = true;
    if (this.scrollMode) return;
    const list = this.env.intervals();
    const pps = this.env.pps();
    const duration = this.env.duration();
    const dt = pps > 0 ? dx / pps : 0;
    const { kind, index } = this.press;
    if (kind === "scrubber" || kind === "track") {
      this.callbacks.onChangeTime(timeAtX(x, pps, duration));
      return;
    }
    if (!list[index]) return;
    if (kind === "interval") {
      const moved = moveInterval(list, index, this.s0, this.e0, dt, duration);
      if (moved) this.callbacks.onChangeIntervals(moved);
      return;
    }
    const edge = kind === "resize-start" ? resizeStart(list, index, this.s0, dt) : resizeEnd(list, index, this.e0, dt, duration);
    if (edge) {
      this.callbacks.onChangeTime(edge.time);
      this.callbacks.onChangeIntervals(edge.intervals);
    }
  }

  /** Release of the pressed pointer; `ctrlOrMeta` is whether Control or Command is held. */
  release(ctrlOrMeta: boolean): void {
    if (this.ended) return;
    this.finish();
    if (this.dragging) return;
    const { kind, index, touchLike, x } = this.press;
    this.callbacks.onChangeTime(timeAtX(x, this.env.pps(), this.env.duration()));
    if (EDIT_KINDS.includes(kind)) this.callbacks.onToggleIntervalSelection(index, touchLike || ctrlOrMeta);
    else if (kind === "track" && touchLike) this.callbacks.onClearIntervalSelection();
  }

  cancel(): void {
    if (!this.ended) this.finish();
  }

  private finish(): void {
    this.ended = true;
    if (this.editing) this.callbacks.onEndEditGesture();
  }
}
