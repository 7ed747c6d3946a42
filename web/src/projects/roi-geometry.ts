// The play-area rectangle of the play-area editor, in source-video pixels: its default, its
// dragging by the body or a corner handle, and the fitting of the video into the editor's box.
import type { PoiData } from "@/bridge/types/store";

export type Roi = PoiData;

/** A corner handle by compass point; null drags the body. */
export type RoiHandle = "nw" | "ne" | "sw" | "se";

/** The shortest side a handle can make, in video pixels (the frame's edge may cut it). */
export const MIN_ROI_SIDE = 50;

/** The centre half of a frame of W x H. */
export function defaultRoi(width: number, height: number): Roi {
  return { x: 0.25 * width, y: 0.25 * height, width: 0.5 * width, height: 0.5 * height };
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

/** The left (or top) side moved by `delta`: the new position and length. Past the frame's edge
 *  the side stops there and the opposite side stays where it was. */
function dragStartSide(position: number, length: number, delta: number): [number, number] {
  const next = Math.max(MIN_ROI_SIDE, length - delta);
  const moved = position + length - next;
  return moved < 0 ? [0, position + length] : [moved, next];
}

/** The rectangle after a drag of (dx, dy) video pixels from `start` in a frame of W x H. A handle
 *  pushed past the frame's edge stops that side at the edge and keeps the opposite one. */
export function dragRoi(start: Roi, handle: RoiHandle | null, dx: number, dy: number, W: number, H: number): Roi {
  let { x, y, width, height } = start;
  if (handle === null) {
    x = clamp(start.x + dx, 0, Math.max(0, W - width));
    y = clamp(start.y + dy, 0, Math.max(0, H - height));
    return { x, y, width, height };
  }
  if (handle.includes("e")) width = Math.max(MIN_ROI_SIDE, start.width + dx);
  if (handle.includes("w")) [x, width] = dragStartSide(start.x, start.width, dx);
  if (handle.includes("s")) height = Math.max(MIN_ROI_SIDE, start.height + dy);
  if (handle.includes("n")) [y, height] = dragStartSide(start.y, start.height, dy);
  x = Math.max(0, x);
  y = Math.max(0, y);
  return { x, y, width: Math.min(width, W - x), height: Math.min(height, H - y) };
}

/** Where a video of W x H shows inside a box (fitted whole, centred) and the screen-to-video
 *  factors. */
export interface VideoFit {
  left: number;
  top: number;
  width: number;
  height: number;
  /** Video pixels per screen pixel, across and down. */
  scaleX: number;
  scaleY: number;
}

export function fitVideo(boxWidth: number, boxHeight: number, W: number, H: number): VideoFit | null {
  if (!(boxWidth > 0 && boxHeight > 0 && W > 0 && H > 0)) return null;
  const scale = Math.min(boxWidth / W, boxHeight / H);
  const width = W * scale;
  const height = H * scale;
  return { left: (boxWidth - width) / 2, top: (boxHeight - height) / 2, width, height, scaleX: W / width, scaleY: H / height };
}
