// Which inference passes a frame gets (the whole frame, a crop about the play area, or both)
// and the letterbox of each on the model canvas.
import type { Point } from "@/bridge/types/analysis";
import { clampCropBox } from "@/analysis/area-geometry";
import type { RunOptions } from "@/analysis/types";
import { type FrameGeometry, type LetterboxGeometry, MODEL_INPUT_SIZE, fullFrameGeometry, placeOnModelCanvas } from "./geometry";

/** A crop pass: its letterbox on the 512 canvas, its origin in frame pixels, frame pixels to canvas units. */
export interface CropBox {
  geometry: LetterboxGeometry;
  cropX1: number;
  cropY1: number;
  cropScale: number;
}

export type PassName = "full" | "crop";

export interface PassPlan {
  pass: PassName;
  geometry: LetterboxGeometry;
  /** Crop passes only. */
  crop?: CropBox;
}

export const CROP_PADDING_MIN = 20;
export const CROP_PADDING_FACTOR = 0.06;
/** A clamped crop this narrow or narrower is no crop. */
export const CROP_MIN_USABLE = 32;

/** The crop pass about the play area (a polygon in the 640 letterbox), or none when it degenerates. */
export function cropBoxFor(polygon: readonly Point[], scale: number, offsetX: number, offsetY: number, origW: number, origH: number): CropBox | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of polygon) {
    const x = Math.round((p.x - offsetX) / scale);
    const y = Math.round((p.y - offsetY) / scale);
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  const padding = Math.max(CROP_PADDING_MIN, Math.round(Math.min(maxX - minX, maxY - minY) * CROP_PADDING_FACTOR));
  const box = clampCropBox(
    {
      x1: Math.max(0, minX - padding),
      y1: Math.max(0, minY - padding),
      x2: Math.min(origW, maxX + padding),
      y2: Math.min(origH, maxY + padding),
    },
    origW,
    origH,
  );
  const width = box.x2 - box.x1;
  const height = box.y2 - box.y1;
  // Written so that a non-finite size is no crop as well.
  if (!(width > CROP_MIN_USABLE && height > CROP_MIN_USABLE)) return null;
  const cropScale = Math.min(MODEL_INPUT_SIZE / width, MODEL_INPUT_SIZE / height);
  return { geometry: placeOnModelCanvas(box.x1, box.y1, width, height, cropScale), cropX1: box.x1, cropY1: box.y1, cropScale };
}

/** [full] without a usable area, else [full, crop], or [crop] alone with `cropOnlyWithRoi`. */
export function planPasses(fg: FrameGeometry, opts: Pick<RunOptions, "areaPolygon" | "cropOnlyWithRoi">): PassPlan[] {
  const polygon = opts.areaPolygon;
  const crop = polygon && polygon.length >= 4 ? cropBoxFor(polygon, fg.scale, fg.offsetX, fg.offsetY, fg.origW, fg.origH) : null;
  const plans: PassPlan[] = [];
  if (!crop || !opts.cropOnlyWithRoi) plans.push({ pass: "full", geometry: fullFrameGeometry(fg.origW, fg.origH) });
  if (crop) plans.push({ pass: "crop", geometry: crop.geometry, crop });
  return plans;
}
