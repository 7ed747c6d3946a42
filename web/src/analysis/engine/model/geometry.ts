// The coordinate spaces of a frame: frame pixels, the 640 x 640 letterbox of the whole frame
// (detections, area polygons, previews) and the 512 x 512 model canvas of one pass.

/** Side of the square model input. */
export const MODEL_INPUT_SIZE = 512;
/** Side of the square canvas space of detections, area polygons and previews. */
export const PREVIEW_CANVAS_SIZE = 640;
/** Model-canvas units to canvas units (640 / 512). */
export const CANVAS_SCALE = PREVIEW_CANVAS_SIZE / MODEL_INPUT_SIZE;

/** One pass's source rectangle in frame pixels and where it lands on the 512 canvas; not necessarily whole. */
export interface LetterboxGeometry {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  dx: number;
  dy: number;
  dw: number;
  dh: number;
}

/** The whole frame scaled to fit 640 x 640, centred. */
export interface FrameGeometry {
  origW: number;
  origH: number;
  scale: number;
  offsetX: number;
  offsetY: number;
}

/** A decoded VideoFrame (display size) or any image with a width and height. */
export type SizedSource = { displayWidth: number; displayHeight: number } | { width: number; height: number };

export function frameSize(frame: SizedSource): { width: number; height: number } {
  if ("displayWidth" in frame) return { width: frame.displayWidth, height: frame.displayHeight };
  return { width: frame.width, height: frame.height };
}

export function frameGeometry(frame: SizedSource): FrameGeometry {
  const { width: origW, height: origH } = frameSize(frame);
  const scale = Math.min(PREVIEW_CANVAS_SIZE / origW, PREVIEW_CANVAS_SIZE / origH);
  return {
    origW,
    origH,
    scale,
    offsetX: (PREVIEW_CANVAS_SIZE - origW * scale) / 2,
    offsetY: (PREVIEW_CANVAS_SIZE - origH * scale) / 2,
  };
}

/** The source rectangle scaled by `k` and centred on the 512 canvas. */
export function placeOnModelCanvas(sx: number, sy: number, sw: number, sh: number, k: number): LetterboxGeometry {
  const dw = sw * k;
  const dh = sh * k;
  return { sx, sy, sw, sh, dx: (MODEL_INPUT_SIZE - dw) / 2, dy: (MODEL_INPUT_SIZE - dh) / 2, dw, dh };
}

/** The full pass: the whole frame, longest side scaled to 512, centred. */
export function fullFrameGeometry(origW: number, origH: number): LetterboxGeometry {
  const s = Math.min(MODEL_INPUT_SIZE / origW, MODEL_INPUT_SIZE / origH);
  return placeOnModelCanvas(0, 0, origW, origH, s);
}
