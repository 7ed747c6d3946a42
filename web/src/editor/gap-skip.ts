// Where playback jumps when it crosses the end of a kept interval.

import type { Interval } from "./interval-list";

/**
 * Playback moved from p to m: when that crossed the end of an interval other than the last
 * (p < end <= m), the next interval's start if it lies ahead, else null.
 */
export function gapSkipTarget(intervals: readonly Interval[], p: number | null, m: number): number | null {
  if (p === null || !(m > p)) return null;
  for (let i = 0; i < intervals.length - 1; i++) {
    const end = intervals[i].end;
    if (p < end && end <= m) {
      const next = intervals[i + 1].start;
      return next > m ? next : null;
    }
  }
  return null;
}
