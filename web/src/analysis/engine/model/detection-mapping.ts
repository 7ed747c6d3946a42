// Crop-pass detections mapped back into the frame's 640 letterbox, and the passes merged.
import type { Detection } from "@/bridge/types/analysis";
import { CANVAS_SCALE, type FrameGeometry } from "./geometry";
import type { CropBox } from "./pass-planning";
import { boxPasses, type DecodedDetection } from "./rfdetr";

/** A crop pass's detection (rounded, in its own 640 units) in the frame's 640 space; none when it fails the filters. */
export function convertCropToModelCoords(det: DecodedDetection, crop: CropBox, fg: FrameGeometry): Detection | null {
  const { dx, dy } = crop.geometry;
  const mapX = (v: number) => (crop.cropX1 + (v / CANVAS_SCALE - dx) / crop.cropScale) * fg.scale + fg.offsetX;
  const mapY = (v: number) => (crop.cropY1 + (v / CANVAS_SCALE - dy) / crop.cropScale) * fg.scale + fg.offsetY;
  const x1 = mapX(det.x1);
  const y1 = mapY(det.y1);
  const x2 = mapX(det.x2);
  const y2 = mapY(det.y2);
  const w = x2 - x1;
  const h = y2 - y1;
  if (!boxPasses(w, h)) return null;
  return {
    cx: Math.round(mapX(det.cx)),
    cy: Math.round(mapY(det.cy)),
    area: Math.round(w * h),
    conf: det.conf,
    x1: Math.round(x1),
    y1: Math.round(y1),
    x2: Math.round(x2),
    y2: Math.round(y2),
    pass: "crop",
  };
}

/** The passes' lists in plan order, sorted by confidence (highest first, stable); no de-duplication. */
export function mergeDetections(lists: readonly (readonly Detection[])[]): Detection[] {
  return lists.flat().sort((a, b) => b.conf - a.conf);
}
