// The play area mapped from source-video pixels into the full frame's 640 x 640 letterbox space,
// and the margin by which the detection filter widens it.
import type { Point } from "@/bridge/types/analysis";
import { getAreaBbox, inflatePolygon } from "./area-geometry";
import type { Box } from "./types";

export const LETTERBOX_SIZE = 640;

export interface ScaledPolygon {
  scale: number;
  offsetX: number;
  offsetY: number;
  /** Each vertex in letterbox space, rounded to whole pixels (halves upward). */
  polygon: Point[];
}

export interface MappedArea extends ScaledPolygon {
  /** Bounding box of the mapped (not widened) polygon. */
  bbox: Box | null;
  marginPx: number;
  inflated: Point[];
}

/** The polygon of a W x H source scaled to fit the letterbox, centred with equal padding. */
export function scalePolygonToModel(polygon: readonly Point[], width: number, height: number): ScaledPolygon {
  const scale = Math.min(LETTERBOX_SIZE / width, LETTERBOX_SIZE / height);
  const offsetX = (LETTERBOX_SIZE - width * scale) / 2;
  const offsetY = (LETTERBOX_SIZE - height * scale) / 2;
  return {
    scale,
    offsetX,
    offsetY,
    polygon: polygon.map((p) => ({ x: Math.round(p.x * scale + offsetX), y: Math.round(p.y * scale + offsetY) })),
  };
}

/** A fifth of the box's short side, held between 15 and 60 pixels, and never under `minMarginPx`. */
export function roiInflationMargin(bbox: Box | null, minMarginPx: number): number {
  const shortSide = bbox ? Math.min(bbox.x2 - bbox.x1, bbox.y2 - bbox.y1) : 0;
  return Math.max(minMarginPx, Math.min(60, Math.max(15, Math.round(0.2 * shortSide))));
}

export function mapAreaToModel(polygon: readonly Point[], width: number, height: number, minMarginPx: number): MappedArea {
  const scaled = scalePolygonToModel(polygon, width, height);
  const bbox = getAreaBbox(scaled.polygon);
  const marginPx = roiInflationMargin(bbox, minMarginPx);
  return { ...scaled, bbox, marginPx, inflated: inflatePolygon(scaled.polygon, marginPx) };
}
