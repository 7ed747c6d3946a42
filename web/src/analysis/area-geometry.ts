// Plane geometry shared by the page and the analysis worker: play-area bounds learned from
// detections, the crop-box rule of the area pass, and helpers for the area polygon.
import type { Point } from "@/bridge/types/analysis";
import type { Box } from "@/analysis/types";

export type { Box };

/** Smallest and largest crop side in frame pixels: at most 1.6 times magnified, 0.55 times reduced on 512. */
export const MIN_CROP_SIDE = 320;
export const MAX_CROP_SIDE = 931;

const BOUNDS_MIN_POSITIONS = 10;
const BOUNDS_WINDOW = 200;
const BOUNDS_MARGIN = 40;

/** Linear interpolation between the closest ranks of an ascending copy of `values`. */
export function percentile(values: readonly number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  const i = (p / 100) * (sorted.length - 1);
  const lo = Math.floor(i);
  const hi = Math.ceil(i);
  if (lo === hi) return sorted[lo];
  return sorted[lo] * (hi - i) + sorted[hi] * (i - lo);
}

/** Where the ball has been seen: the 1st to 99th percentile box of recent positions, widened by 40. */
export class PlayArea {
  readonly positions: Point[] = [];
  bounds: Box | null = null;

  constructor(readonly minDets: number) {}

  add(x: number, y: number): void {
    this.positions.push({ x, y });
    if (this.positions.length >= this.minDets) this.computeBounds();
  }

  computeBounds(): void {
    if (this.positions.length < BOUNDS_MIN_POSITIONS) return;
    const recent = this.positions.slice(-BOUNDS_WINDOW);
    const xs = recent.map((p) => p.x);
    const ys = recent.map((p) => p.y);
    this.bounds = {
      x1: Math.max(0, percentile(xs, 1) - BOUNDS_MARGIN),
      y1: Math.max(0, percentile(ys, 1) - BOUNDS_MARGIN),
      x2: percentile(xs, 99) + BOUNDS_MARGIN,
      y2: percentile(ys, 99) + BOUNDS_MARGIN,
    };
  }

  percentile(values: readonly number[], p: number): number {
    return percentile(values, p);
  }

  /** Points on the edges are inside; nothing is out before bounds exist. */
  isOutOfBounds(x: number, y: number): boolean {
    const b = this.bounds;
    if (!b) return false;
    return x < b.x1 || x > b.x2 || y < b.y1 || y > b.y2;
  }

  getBounds(): Box | null {
    return this.bounds;
  }
}

// One axis of clampCropBox: [lo, hi] brought to a side within the limits, then held inside [0, limit].
function clampAxis(lo: number, hi: number, limit: number): [number, number] {
  const len = hi - lo;
  const target = Math.min(Math.max(len, MIN_CROP_SIDE), MAX_CROP_SIDE);
  if (len < target) {
    lo -= (target - len) / 2;
    hi += (target - len) / 2;
  } else if (len > target) {
    const centre = (lo + hi) / 2;
    lo = centre - target / 2;
    hi = centre + target / 2;
  }
  if (lo < 0) {
    hi -= lo;
    lo = 0;
  }
  if (hi > limit) {
    lo -= hi - limit;
    hi = limit;
  }
  if (lo < 0) lo = 0;
  return [lo, hi];
}

/** Each side brought into 320..931 frame pixels about its centre and shifted inside the frame; whole corners. */
export function clampCropBox(box: Box, width: number, height: number): Box {
  const [x1, x2] = clampAxis(box.x1, box.x2, width);
  const [y1, y2] = clampAxis(box.y1, box.y2, height);
  return { x1: Math.round(x1), y1: Math.round(y1), x2: Math.round(x2), y2: Math.round(y2) };
}

/** The polygon's bounding box, unrounded; none for a missing or empty polygon. */
export function getAreaBbox(polygon: readonly Point[] | null | undefined): Box | null {
  if (!polygon || polygon.length === 0) return null;
  const xs = polygon.map((p) => p.x);
  const ys = polygon.map((p) => p.y);
  return { x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) };
}

/** Every vertex moved `margin` away from the vertices' mean and rounded. */
export function inflatePolygon(polygon: readonly Point[], margin: number): Point[] {
  if (polygon.length === 0 || margin <= 0) return [...polygon];
  const cx = polygon.reduce((s, p) => s + p.x, 0) / polygon.length;
  const cy = polygon.reduce((s, p) => s + p.y, 0) / polygon.length;
  return polygon.map((p) => {
    const dx = p.x - cx;
    const dy = p.y - cy;
    const d = Math.hypot(dx, dy);
    if (d < 1e-6) return { x: p.x, y: p.y };
    return { x: Math.round(p.x + (dx / d) * margin), y: Math.round(p.y + (dy / d) * margin) };
  });
}

/**
 * "x1,y1 x2,y2 ..." (commas or blanks) as whole-number points; none unless there are 4 or more
 * points, all with finite coordinates.
 */
export function loadAreaPolygonFromString(text: string | null | undefined): Point[] | null {
  if (!text || text.trim() === "") return null;
  const tokens = text.replaceAll(",", " ").trim().split(/\s+/);
  const points: Point[] = [];
  for (let i = 0; i + 1 < tokens.length; i += 2) {
    const x = Number.parseInt(tokens[i], 10);
    const y = Number.parseInt(tokens[i + 1], 10);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
    points.push({ x, y });
  }
  return points.length >= 4 ? points : null;
}

/** Even-odd ray casting over the edges from each vertex to the one before it; horizontal edges never count. */
export function pointInPolygon(point: Point, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i];
    const b = polygon[j];
    if (a.y > point.y !== b.y > point.y && point.x < a.x + ((b.x - a.x) * (point.y - a.y)) / (b.y - a.y)) {
      inside = !inside;
    }
  }
  return inside;
}
