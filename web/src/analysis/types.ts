// Page-side records of the analysis. Positions are in the 640 x 640 letterbox space of the full frame.
import type { Point } from "@/bridge/types/analysis";

/** An axis-aligned box; points on its edges are inside. */
export interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/**
 * One analysed frame's tracker answer as the rally classification reads it. `conf` is 0 for a
 * predicted position; `conf` and `pos` may be missing (or null, when rebuilt from stored rows).
 */
export interface TrackPoint {
  /** Seconds of video. */
  timestamp: number;
  hasBall: boolean;
  conf?: number | null;
  pos?: Point | null;
}
