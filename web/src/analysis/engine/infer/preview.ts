// Preview images of sampled frames: the frame letterboxed into the 640 canvas space with its
// first detections and the play area drawn over it, as a JPEG.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { RunOptions } from "@/analysis/types";
import { PREVIEW_CANVAS_SIZE, type SizedSource, frameSize } from "../model/geometry";

/** Frames whose index is a multiple of this get a preview. */
export const PREVIEW_INTERVAL = 15;
export const PREVIEW_BACKGROUND = "rgb(114, 114, 114)";
export const PREVIEW_BOX_COLOUR = "#00FF00";
export const PREVIEW_AREA_COLOUR = "#FFFF00";
export const PREVIEW_LINE_WIDTH = 2;
/** Boxes drawn at most. */
export const PREVIEW_BOXES = 5;
export const PREVIEW_JPEG_QUALITY = 0.8;

export function wantsPreview(opts: Pick<RunOptions, "drawPreview">, frameIdx: number): boolean {
  return opts.drawPreview && frameIdx % PREVIEW_INTERVAL === 0;
}

/** What a preview uses of a 2-D context. */
export type PreviewContext = Pick<
  OffscreenCanvasRenderingContext2D,
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "imageSmoothingEnabled"
  | "fillRect"
  | "strokeRect"
  | "drawImage"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "closePath"
  | "stroke"
>;

export interface PreviewCanvas {
  getContext(kind: "2d"): PreviewContext | null;
  convertToBlob(options: { type: string; quality: number }): Promise<Blob>;
}

export type PreviewFrame = CanvasImageSource & SizedSource;

function offscreenCanvas(size: number): PreviewCanvas | null {
  if (typeof OffscreenCanvas === "undefined") return null;
  return new OffscreenCanvas(size, size) as unknown as PreviewCanvas;
}

/** Makes previews on one canvas, reused. */
export class PreviewMaker {
  private ctx: PreviewContext | null | undefined;
  private canvas: PreviewCanvas | null = null;

  constructor(private readonly makeCanvas: (size: number) => PreviewCanvas | null = offscreenCanvas) {}

  private context(): PreviewContext | null {
    if (this.ctx === undefined) {
      this.canvas = this.makeCanvas(PREVIEW_CANVAS_SIZE);
      this.ctx = this.canvas?.getContext("2d") ?? null;
    }
    return this.ctx;
  }

  /** The preview of a frame; none when no 2-D context can be had. */
  async generatePreview(frame: PreviewFrame, detections: readonly Detection[], polygon?: readonly Point[] | null): Promise<Blob | undefined> {
    const ctx = this.context();
    if (!ctx || !this.canvas) return undefined;
    const size = PREVIEW_CANVAS_SIZE;
    ctx.fillStyle = PREVIEW_BACKGROUND;
    ctx.fillRect(0, 0, size, size);
    ctx.imageSmoothingEnabled = true;
    const { width, height } = frameSize(frame);
    const scale = Math.min(size / width, size / height);
    const w = width * scale;
    const h = height * scale;
    ctx.drawImage(frame, (size - w) / 2, (size - h) / 2, w, h);
    ctx.lineWidth = PREVIEW_LINE_WIDTH;
    if (detections.length > 0) {
      ctx.strokeStyle = PREVIEW_BOX_COLOUR;
      for (const d of detections.slice(0, PREVIEW_BOXES)) ctx.strokeRect(d.x1, d.y1, d.x2 - d.x1, d.y2 - d.y1);
    }
    if (polygon && polygon.length >= 4) {
      ctx.strokeStyle = PREVIEW_AREA_COLOUR;
      ctx.beginPath();
      ctx.moveTo(polygon[0].x, polygon[0].y);
      for (const p of polygon.slice(1)) ctx.lineTo(p.x, p.y);
      ctx.closePath();
      ctx.stroke();
    }
    return this.canvas.convertToBlob({ type: "image/jpeg", quality: PREVIEW_JPEG_QUALITY });
  }
}
