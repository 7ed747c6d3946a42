// The kept-interval list of the editor and the operations the edit tools apply at the playhead.
// Lists are ordered by `start`, never overlap, and every operation answers a fresh list whose
// intervals carry exactly the two keys `start` and `end`.

import type { VideoInterval } from "@/bridge/types/store";

export type Interval = VideoInterval;

/** Length of an interval made by "Nuovo intervallo" when the gap allows it. */
export const NEW_INTERVAL_SECONDS = 1.5;
/** No edit makes an interval shorter than this (edge drags, "Inizia qui", "Finisci qui"). */
export const MIN_INTERVAL_SECONDS = 0.1;

export function copyInterval(interval: Interval): Interval {
  return { start: interval.start, end: interval.end };
}

export function copyIntervals(list: readonly Interval[]): Interval[] {
  return list.map(copyInterval);
}

/** The JSON text of a list, as stored and as compared between edits. */
export function intervalsJson(list: readonly Interval[]): string {
  return JSON.stringify(copyIntervals(list));
}

/** The first interval with start <= t <= end, or -1; the earlier one wins at a shared boundary. */
export function intervalIndexAt(list: readonly Interval[], t: number): number {
  return list.findIndex((interval) => interval.start <= t && t <= interval.end);
}

/**
 * A new interval starting at t: 1.5 s long, or up to the next interval's start (or the duration)
 * when less room is left. The list comes back unchanged (the same array) when t is inside an
 * interval or there is no room.
 */
export function insertNewInterval(list: readonly Interval[], t: number, duration: number): readonly Interval[] {
  const sorted = copyIntervals(list).sort((a, b) => a.start - b.start);
  let gapEnd = duration;
  let insertAt = sorted.length;
  for (let i = 0; i < sorted.length; i++) {
    const interval = sorted[i];
    if (interval.end < t) continue;
    if (interval.start > t) {
      gapEnd = Math.min(gapEnd, interval.start);
      insertAt = i;
      break;
    }
    return list;
  }
  const room = gapEnd - t;
  if (room <= 0) return list;
  const end = room < NEW_INTERVAL_SECONDS ? gapEnd : Math.min(t + NEW_INTERVAL_SECONDS, gapEnd);
  if (!(end > t)) return list;
  sorted.splice(insertAt, 0, { start: t, end });
  return sorted;
}

/** The interval under t cut in two at t; unchanged (the same array) on an edge or in a gap. */
export function splitIntervalAt(list: readonly Interval[], t: number): readonly Interval[] {
  const index = intervalIndexAt(list, t);
  if (index === -1) return list;
  const { start, end } = list[index];
  if (t <= start || t >= end) return list;
  const next = copyIntervals(list);
  next.splice(index, 1, { start, end: t }, { start: t, end });
  return next;
}

/** The interval under t removed, whatever is selected; unchanged (the same array) in a gap. */
export function deleteIntervalAt(list: readonly Interval[], t: number): readonly Interval[] {
  const index = intervalIndexAt(list, t);
  if (index === -1) return list;
  const next = copyIntervals(list);
  next.splice(index, 1);
  return next;
}

/** Seconds kept by the list. */
export function keptSeconds(list: readonly Interval[]): number {
  return list.reduce((sum, interval) => sum + Math.max(0, interval.end - interval.start), 0);
}

/** Whole percent of the source cut away; 0 for an unknown duration, negative when the list is longer. */
export function reductionPercent(duration: number, kept: number): number {
  if (!(duration > 0)) return 0;
  return Math.round(((duration - kept) / duration) * 100);
}
