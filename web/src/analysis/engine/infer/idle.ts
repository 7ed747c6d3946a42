// Whether an analysed frame counts as a hit for idle sampling, optionally ignoring detections
// that keep appearing at one spot.
import type { Detection, Point } from "@/bridge/types/analysis";
import { pointInPolygon } from "@/analysis/area-geometry";
import type { RunOptions } from "@/analysis/types";

/** At most this many remembered spots; the oldest makes room. */
export const MAX_SPOTS = 64;
/** A detection this close (canvas pixels) to a spot is another sighting of it. */
export const SPOT_RADIUS = 6;
/** From this many sightings on, a spot is stationary. */
export const STATIONARY_SIGHTINGS = 5;

export interface StationarySpot {
  /** Where the spot was first seen. */
  x: number;
  y: number;
  seen: number;
  lastTs: number;
}

/** Detections whose centre lies inside the polygon; all of them without a polygon of 4 or more vertices. */
export function acceptedDetections(detections: readonly Detection[], polygon?: readonly Point[] | null): Detection[] {
  if (!polygon || polygon.length < 4) return [...detections];
  return detections.filter((d) => pointInPolygon({ x: d.cx, y: d.cy }, polygon));
}

export type IdleHitOptions = Pick<RunOptions, "areaPolygon" | "idleHitMinConf" | "idleIgnoreStatic" | "idleKeepAliveSec">;

export class IdleHitDetector {
  /** Oldest first. */
  readonly spots: StationarySpot[] = [];
  staticSuppressed = 0;

  constructor(readonly opts: IdleHitOptions) {}

  /** Whether the frame at grid time t is a hit; with `idleIgnoreStatic` it also updates the spots. */
  observe(detections: readonly Detection[], t: number): boolean {
    const candidates = acceptedDetections(detections, this.opts.areaPolygon).filter((d) => d.conf >= this.opts.idleHitMinConf);
    if (!this.opts.idleIgnoreStatic) return candidates.length > 0;

    // Backfilled frames arrive with earlier times: forget in both directions.
    for (let i = this.spots.length - 1; i >= 0; i--) {
      if (Math.abs(t - this.spots[i].lastTs) > this.opts.idleKeepAliveSec) this.spots.splice(i, 1);
    }
    let hit = false;
    for (const d of candidates) {
      let spot = this.spots.find((s) => Math.hypot(s.x - d.cx, s.y - d.cy) <= SPOT_RADIUS);
      if (!spot) {
        if (this.spots.length >= MAX_SPOTS) this.spots.shift();
        spot = { x: d.cx, y: d.cy, seen: 0, lastTs: t };
        this.spots.push(spot);
      }
      spot.seen += 1;
      spot.lastTs = Math.max(spot.lastTs, t);
      if (spot.seen < STATIONARY_SIGHTINGS) hit = true;
      else this.staticSuppressed += 1;
    }
    return hit;
  }
}
