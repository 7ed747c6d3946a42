// The two forms of a frame's tracker answer: the batch row the store takes, and the track point
// a resumed pipeline reads back from the stored rows.
import type { Point } from "@/bridge/types/analysis";
import type { FrameResult, FrameResultRow } from "@/bridge/types/store";
import type { TrackPoint } from "@/analysis/types";

/** What the pipeline reports for one handled frame. */
export interface FrameRow {
  frameIdx: number;
  timestamp: number;
  hasBall: boolean;
  conf?: number;
  posX?: number;
  posY?: number;
}

export function frameRow(frameIdx: number, timestamp: number, hasBall: boolean, conf?: number, pos?: Point): FrameRow {
  return { frameIdx, timestamp, hasBall, conf, posX: pos?.x, posY: pos?.y };
}

export function storeRow(row: FrameRow): FrameResultRow {
  return {
    frameIndex: row.frameIdx,
    timestamp: row.timestamp,
    hasBall: row.hasBall,
    conf: row.conf ?? null,
    posX: row.posX ?? null,
    posY: row.posY ?? null,
  };
}

/** A stored row as an earlier run's track point: no `conf` when it is null, a position only when
 *  both coordinates are present. */
export function trackPointOf(stored: FrameResult): TrackPoint {
  const point: TrackPoint = { timestamp: stored.timestamp, hasBall: stored.has_ball };
  if (stored.conf !== null && stored.conf !== undefined) point.conf = stored.conf;
  if (stored.pos_x !== null && stored.pos_x !== undefined && stored.pos_y !== null && stored.pos_y !== undefined)
    point.pos = { x: stored.pos_x, y: stored.pos_y };
  return point;
}
