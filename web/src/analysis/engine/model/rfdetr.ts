// The detection model's raw outputs (per-query class logits with a trailing no-object column,
// and normalised centre/size boxes) decoded into ball detections on the 640 canvas.
import type { Detection } from "@/bridge/types/analysis";
import { CANVAS_SCALE, MODEL_INPUT_SIZE } from "./geometry";

/** Minimum sigmoid score; a score equal to it is kept. */
export const CONF_THRESHOLD = 0.5;
/** Suppress a same-class box that overlaps a kept one by more than this. */
export const NMS_IOU_THRESHOLD = 0.5;
/** Square canvas pixels; kept at or above. */
export const MIN_BALL_AREA = 15;
/** Longer over shorter side (the shorter floored to 1); kept at or below. */
export const MAX_ASPECT_RATIO = 1.8;

/** One output of a session run, copied to the CPU. */
export interface RawOutput {
  dims: readonly number[];
  data: Float32Array;
}

export interface SessionOutputs {
  logitsData: Float32Array;
  logitsWidth: number;
  boxesData: Float32Array;
}

export interface DecodeThresholds {
  conf: number;
  iou: number;
  minArea: number;
  maxAspectRatio: number;
}

export interface DecodeGeometry {
  modelSize: number;
  canvasScale: number;
}

/** A decoded detection before its pass is known. */
export type DecodedDetection = Omit<Detection, "pass">;

interface Candidate {
  score: number;
  label: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/** Boxes (Q x 4) and logits (Q x W) told apart by shape after dropping a leading axis of 1; names are not used. */
export function splitSessionOutputs(outputs: Readonly<Record<string, RawOutput>>): SessionOutputs {
  let logits: RawOutput | null = null;
  let boxes: RawOutput | null = null;
  for (const output of Object.values(outputs)) {
    const dims = output.dims.length === 3 && output.dims[0] === 1 ? output.dims.slice(1) : output.dims;
    if (dims.length !== 2) continue;
    if (dims[1] === 4) boxes = output;
    else logits = output;
  }
  if (!logits || !boxes) {
    throw new Error("Unexpected model outputs: expected logits [numQueries, W] and boxes [numQueries, 4] (optionally with a leading batch-1 axis)");
  }
  return { logitsData: logits.data, logitsWidth: logits.dims[logits.dims.length - 1], boxesData: boxes.data };
}

/** True when a box of w x h passes the area and aspect limits. */
export function boxPasses(w: number, h: number, minArea = MIN_BALL_AREA, maxAspectRatio = MAX_ASPECT_RATIO): boolean {
  return w * h >= minArea && Math.max(w, h) / Math.max(Math.min(w, h), 1) <= maxAspectRatio;
}

function iou(a: Candidate, b: Candidate): number {
  const inter = Math.max(0, Math.min(a.x2, b.x2) - Math.max(a.x1, b.x1)) * Math.max(0, Math.min(a.y2, b.y2) - Math.max(a.y1, b.y1));
  const union = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  return union > 0 ? inter / union : 0;
}

/** Detections (no `pass`), highest confidence first; throws on malformed outputs. */
export function decodeRfdetr(
  logits: ArrayLike<number>,
  boxes: ArrayLike<number>,
  width: number,
  thresholds: DecodeThresholds,
  geometry: DecodeGeometry,
): DecodedDetection[] {
  if (width < 2) {
    throw new Error(`RF-DETR logits must have at least 2 columns (one class + the trailing no-object column); got width ${width}`);
  }
  const queries = Math.floor(boxes.length / 4);
  if (logits.length !== queries * width) {
    throw new Error(`RF-DETR logits and boxes disagree on num_queries: ${Math.floor(logits.length / width)} vs ${queries}`);
  }
  const side = geometry.modelSize * geometry.canvasScale;
  const candidates: Candidate[] = [];
  for (let q = 0; q < queries; q++) {
    let score = -Infinity;
    let label = 0;
    for (let c = 0; c + 1 < width; c++) {
      const s = 1 / (1 + Math.exp(-logits[q * width + c]));
      if (s > score) {
        score = s;
        label = c;
      }
    }
    if (!(score >= thresholds.conf)) continue;
    const cx = boxes[q * 4];
    const cy = boxes[q * 4 + 1];
    const w = boxes[q * 4 + 2];
    const h = boxes[q * 4 + 3];
    candidates.push({
      score,
      label,
      x1: (cx - w / 2) * side,
      y1: (cy - h / 2) * side,
      x2: (cx + w / 2) * side,
      y2: (cy + h / 2) * side,
    });
  }
  candidates.sort((a, b) => b.score - a.score);

  const kept: Candidate[] = [];
  for (const c of candidates) {
    if (!kept.some((k) => k.label === c.label && iou(k, c) > thresholds.iou)) kept.push(c);
  }

  const out: DecodedDetection[] = [];
  for (const c of kept) {
    const w = c.x2 - c.x1;
    const h = c.y2 - c.y1;
    if (!boxPasses(w, h, thresholds.minArea, thresholds.maxAspectRatio)) continue;
    out.push({
      cx: Math.round((c.x1 + c.x2) / 2),
      cy: Math.round((c.y1 + c.y2) / 2),
      area: Math.round(w * h),
      conf: c.score,
      x1: Math.round(c.x1),
      y1: Math.round(c.y1),
      x2: Math.round(c.x2),
      y2: Math.round(c.y2),
    });
  }
  return out.sort((a, b) => b.conf - a.conf);
}

/** The session's outputs decoded with the worker's thresholds and geometry. */
export function decodeSessionOutputs(outputs: Readonly<Record<string, RawOutput>>): DecodedDetection[] {
  const { logitsData, logitsWidth, boxesData } = splitSessionOutputs(outputs);
  return decodeRfdetr(
    logitsData,
    boxesData,
    logitsWidth,
    { conf: CONF_THRESHOLD, iou: NMS_IOU_THRESHOLD, minArea: MIN_BALL_AREA, maxAspectRatio: MAX_ASPECT_RATIO },
    { modelSize: MODEL_INPUT_SIZE, canvasScale: CANVAS_SCALE },
  );
}
