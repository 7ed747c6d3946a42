// Which interval "Inizia qui" and "Finisci qui" act on at the playhead, and whether they may.

import { copyIntervals, intervalIndexAt, MIN_INTERVAL_SECONDS, type Interval } from "./interval-list";

export interface EditTargets {
  /** Interval whose start "Inizia qui" moves, or -1. */
  startTarget: number;
  /** Interval whose end "Finisci qui" moves, or -1. */
  endTarget: number;
  canSetStart: boolean;
  canSetEnd: boolean;
}

/**
 * The targets at playhead t. With one interval selected (`singleIndex`), or the playhead inside
 * one, both tools act on it; in a gap "Inizia qui" takes the next interval and "Finisci qui" the
 * previous one. A tool is possible only when the interval keeps 0.1 s and meets no neighbour.
 */
export function editTargets(list: readonly Interval[], t: number, duration: number, singleIndex: number): EditTargets {
  const base = singleIndex >= 0 && singleIndex < list.length ? singleIndex : intervalIndexAt(list, t);
  let startTarget = base;
  let endTarget = base;
  if (base === -1) {
    startTarget = list.findIndex((interval) => interval.start > t);
    endTarget = -1;
    for (let i = list.length - 1; i >= 0 && endTarget === -1; i--) if (list[i].end < t) endTarget = i;
  }
  let canSetStart = false;
  if (startTarget !== -1) {
    const lower = startTarget > 0 ? list[startTarget - 1].end : 0;
    canSetStart = lower <= t && t <= list[startTarget].end - MIN_INTERVAL_SECONDS;
  }
  let canSetEnd = false;
  if (endTarget !== -1) {
    const upper = endTarget < list.length - 1 ? list[endTarget + 1].start : duration;
    canSetEnd = list[endTarget].start + MIN_INTERVAL_SECONDS <= t && t <= upper;
  }
  return { startTarget, endTarget, canSetStart, canSetEnd };
}

/** The list with the start of interval `index` moved to t. */
export function setIntervalStart(list: readonly Interval[], index: number, t: number): Interval[] {
  const next = copyIntervals(list);
  next[index] = { start: t, end: next[index].end };
  return next;
}

/** The list with the end of interval `index` moved to t. */
export function setIntervalEnd(list: readonly Interval[], index: number, t: number): Interval[] {
  const next = copyIntervals(list);
  next[index] = { start: next[index].start, end: t };
  return next;
}
