// Geometry of the editor timelines: scale, grid and labels, zoom around an anchor, reveal.

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 50;
export const ZOOM_STEP = 1.5;
/** The track is never wider than this, whatever the duration and zoom. */
export const MAX_TRACK_PX = 500_000;
/** At zoom 1 the desktop timeline shows this much of a longer video. */
export const VISIBLE_WINDOW_SECONDS = 300;

const TICK_STEPS = [0.04, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300];
const MIN_LINE_GAP_PX = 50;
const MAX_LINES = 3000;
const MIN_LABEL_GAP_SECONDS = 30;

export function clampZoom(zoom: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

/** Desktop scale: five minutes (or the whole shorter video) fill the view at zoom 1. */
export function pixelsPerSecond(duration: number, viewWidth: number, zoom: number): number {
  if (!(duration > 0)) return 1;
  return Math.min((viewWidth / Math.min(duration, VISIBLE_WINDOW_SECONDS)) * zoom, MAX_TRACK_PX / duration);
}

export function trackWidth(duration: number, pps: number): number {
  return Math.min(Math.max(0, duration) * pps, MAX_TRACK_PX);
}

/** Grid step: the first standard step at least 50 px apart giving at most 3000 lines. */
export function tickStep(pps: number, duration: number): number {
  for (const step of TICK_STEPS) {
    if (step * pps >= MIN_LINE_GAP_PX && duration / step <= MAX_LINES) return step;
  }
  return Math.max(duration / MAX_LINES, 60);
}

/** Label step: a multiple of the tick at least 50 px and 30 s apart. */
export function labelStep(tick: number, pps: number): number {
  return Math.max(tick * Math.ceil(MIN_LINE_GAP_PX / (tick * pps)), MIN_LABEL_GAP_SECONDS);
}

export interface GridLine {
  time: number;
  /** Every fifth line (more than 100 lines) or every second one is drawn stronger. */
  strong: boolean;
}

export function gridLines(duration: number, tick: number): GridLine[] {
  if (!(duration >= 0) || !(tick > 0)) return [];
  const count = Math.floor(duration / tick + 1e-9) + 1;
  const every = count > 100 ? 5 : 2;
  return Array.from({ length: count }, (_, i) => ({ time: i * tick, strong: i % every === 0 }));
}

/** Label times from 0 every `step` seconds, as many as fit within the duration. */
export function labelTimes(duration: number, step: number): number[] {
  if (!(duration >= 0) || !(step > 0)) return [];
  const count = Math.floor(duration / step + 1e-9) + 1;
  return Array.from({ length: count }, (_, i) => i * step);
}

export interface ZoomResult {
  zoom: number;
  scrollLeft: number;
}

/**
 * Zoom by `factor` keeping the time under `anchorX` (from the view's left edge) in place; null
 * when the zoom is already at its limit. `ppsAt` gives the scale of a zoom.
 */
export function zoomAround(zoom: number, factor: number, anchorX: number, scrollLeft: number, ppsAt: (zoom: number) => number): ZoomResult | null {
  const next = clampZoom(zoom * factor);
  if (next === zoom) return null;
  const time = (anchorX + scrollLeft) / ppsAt(zoom);
  return { zoom: next, scrollLeft: Math.max(0, time * ppsAt(next) - anchorX) };
}

/** Where the zoom buttons anchor: the playhead when it is in view, else the view's centre. */
export function zoomAnchorX(playheadX: number, scrollLeft: number, viewWidth: number): number {
  const x = playheadX - scrollLeft;
  return x >= 0 && x <= viewWidth ? x : viewWidth / 2;
}

/** The scroll offset that brings time t into view (24 px from the left edge), or null when visible. */
export function revealScrollLeft(t: number, pps: number, scrollLeft: number, viewWidth: number): number | null {
  const x = t * pps;
  if (x >= scrollLeft && x <= scrollLeft + viewWidth) return null;
  return Math.max(0, x - 24);
}
