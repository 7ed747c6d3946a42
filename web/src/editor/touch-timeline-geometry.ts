// Geometry of the touch timeline: the strip scrolls under a fixed centre playhead and is padded by
// half a view on each side, so that the centre can reach both 0 and the end.

import type { Interval } from "./interval-list";
import { MAX_TRACK_PX } from "./timeline-geometry";

/** Pixels per second at zoom 1 for a video that does not fit in the view. */
export const TOUCH_BASE_PPS = 8;
/** At most one haptic tick per this many milliseconds. */
export const HAPTIC_INTERVAL_MS = 40;
/** A press that moves no farther than this is a tap. */
export const TAP_SLOP_PX = 8;
/** Still frames, after the finger lifted, that end a scrub. */
export const STILL_FRAMES_TO_END = 8;
export const REVEAL_MS = 220;
export const AUTO_SCROLL_ZONE_PX = 40;
export const AUTO_SCROLL_STEP_PX = 6;

/** One second is 8 px at zoom 1, unless the whole video fits in the view, which it then fills. */
export function touchPixelsPerSecond(duration: number, viewWidth: number, zoom: number): number {
  if (!(duration > 0)) return TOUCH_BASE_PPS;
  return Math.min((viewWidth / Math.min(duration, viewWidth / TOUCH_BASE_PPS)) * zoom, MAX_TRACK_PX / duration);
}

/** The track and half a view of padding on each side. */
export function touchContentWidth(duration: number, pps: number, viewWidth: number): number {
  return viewWidth + Math.min(Math.max(0, duration) * pps, MAX_TRACK_PX);
}

/** The interval edges in list order; touching intervals share one edge. */
export function edgeList(list: readonly Interval[]): number[] {
  const edges: number[] = [];
  for (const { start, end } of list) {
    for (const edge of [start, end]) if (edges.length === 0 || edges[edges.length - 1] !== edge) edges.push(edge);
  }
  return edges;
}

/** The first index whose edge is not below t. */
function firstNotBelow(edges: readonly number[], t: number): number {
  let lo = 0;
  let hi = edges.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (edges[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Whether moving from a to b crosses an edge: forward a < e <= b, backward b <= e < a. */
export function crossesEdge(edges: readonly number[], a: number, b: number): boolean {
  if (a === b || edges.length === 0) return false;
  if (b > a) {
    const i = firstNotBelow(edges, a);
    const e = edges[i] === a ? edges[i + 1] : edges[i];
    return e !== undefined && e <= b;
  }
  const i = firstNotBelow(edges, b);
  return i < edges.length && edges[i] < a;
}

/** The time under a point of the strip: its content x less the padding, on the scale. */
export function touchTimeAt(contentX: number, halfWidth: number, pps: number, duration: number): number {
  return Math.min(Math.max((contentX - halfWidth) / pps, 0), Math.max(0, duration));
}

export function easeOutCubic(p: number): number {
  const q = 1 - Math.min(1, Math.max(0, p));
  return 1 - q * q * q;
}

/** The scroll step of an edge drag held near the strip's sides: -6, 6 or 0 px per frame. */
export function autoScrollStep(x: number, left: number, right: number): number {
  if (x - left <= AUTO_SCROLL_ZONE_PX) return -AUTO_SCROLL_STEP_PX;
  if (right - x <= AUTO_SCROLL_ZONE_PX) return AUTO_SCROLL_STEP_PX;
  return 0;
}
