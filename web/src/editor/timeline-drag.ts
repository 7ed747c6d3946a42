// What the desktop timeline's pointer gestures do to the list and the playhead.

import { copyIntervals, MIN_INTERVAL_SECONDS, type Interval } from "./interval-list";

/** A press becomes a drag once the pointer has moved this far horizontally. */
export const DRAG_THRESHOLD_PX = 8;

export type GestureKind = "scrubber" | "track" | "interval" | "resize-start" | "resize-end";

export function isDragDistance(dx: number): boolean {
  return Math.abs(dx) >= DRAG_THRESHOLD_PX;
}

/** A touch-like drag on the background or an unselected interval pans instead of editing. */
export function isScrollMode(kind: GestureKind, touchLike: boolean, intervalSelected: boolean): boolean {
  return touchLike && (kind === "track" || (kind === "interval" && !intervalSelected));
}

/** The time under content x, within 0..duration (0 for a zero scale). */
export function timeAtX(x: number, pps: number, duration: number): number {
  if (!(pps > 0)) return 0;
  return Math.min(Math.max(x / pps, 0), Math.max(0, duration));
}

function withInterval(list: readonly Interval[], index: number, interval: Interval): Interval[] {
  const next = copyIntervals(list);
  next[index] = interval;
  return next;
}

/**
 * Interval `index`, pressed at [s0, e0], moved by dt: put flush against a neighbour it would
 * overlap, keeping its length. Null when the result would leave 0..duration (the box then stays
 * where the last accepted move left it).
 */
export function moveInterval(list: readonly Interval[], index: number, s0: number, e0: number, dt: number, duration: number): Interval[] | null {
  const length = e0 - s0;
  let start = s0 + dt;
  let end = e0 + dt;
  if (index > 0 && start < list[index - 1].end) {
    start = list[index - 1].end;
    end = start + length;
  }
  if (index < list.length - 1 && end > list[index + 1].start) {
    end = list[index + 1].start;
    start = end - length;
  }
  if (!(start >= 0 && end <= duration && start < end)) return null;
  return withInterval(list, index, { start, end });
}

export interface EdgeDrag {
  intervals: Interval[];
  /** The new edge, where the playhead follows. */
  time: number;
}

/** Start edge of `index`, pressed at s0, dragged by dt: no earlier than the previous end (or 0), 0.1 s before the end. */
export function resizeStart(list: readonly Interval[], index: number, s0: number, dt: number): EdgeDrag | null {
  const { end } = list[index];
  const lower = index > 0 ? list[index - 1].end : 0;
  const start = Math.max(lower, Math.min(s0 + dt, end - MIN_INTERVAL_SECONDS));
  if (!(start < end)) return null;
  return { intervals: withInterval(list, index, { start, end }), time: start };
}

/** End edge of `index`, pressed at e0, dragged by dt: no later than the next start (or the duration), 0.1 s after the start. */
export function resizeEnd(list: readonly Interval[], index: number, e0: number, dt: number, duration: number): EdgeDrag | null {
  const { start } = list[index];
  const upper = index < list.length - 1 ? list[index + 1].start : duration;
  const end = Math.min(upper, Math.max(e0 + dt, start + MIN_INTERVAL_SECONDS));
  if (!(end > start)) return null;
  return { intervals: withInterval(list, index, { start, end }), time: end };
}
