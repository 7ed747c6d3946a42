// The display orientation of a video track: the quarter turns and flips of its display matrix
// (the track header's), and the drawing that turns a stored frame upright.

/** The linear part of a display matrix, each entry -1, 0 or 1: a stored point (x, y) is shown at (a x + c y, b x + d y), moved back into the picture. */
export interface Orientation {
  a: number;
  b: number;
  c: number;
  d: number;
}

export const UPRIGHT: Orientation = { a: 1, b: 0, c: 0, d: 1 };

const ONE = 65536;

/** -1, 0 or 1 when the 16.16 entry is that close to one of them; 2 otherwise. */
function unit(v: number): number {
  const x = v / ONE;
  for (const u of [-1, 0, 1]) if (Math.abs(x - u) < 1e-3) return u;
  return 2;
}

/** From the nine entries of a display matrix; one that is not a quarter turn or a flip of one (a free angle, a scale) is not turned. */
export function orientationOf(matrix: ArrayLike<number> | null | undefined): Orientation {
  if (!matrix || matrix.length < 9) return UPRIGHT;
  const o = { a: unit(matrix[0]), b: unit(matrix[1]), c: unit(matrix[3]), d: unit(matrix[4]) };
  const units = [o.a, o.b, o.c, o.d].every((v) => Math.abs(v) <= 1);
  const straight = (o.a !== 0 && o.d !== 0 && o.b === 0 && o.c === 0) || (o.a === 0 && o.d === 0 && o.b !== 0 && o.c !== 0);
  return units && straight ? o : UPRIGHT;
}

export function isUpright(o: Orientation): boolean {
  return o.a === 1 && o.b === 0 && o.c === 0 && o.d === 1;
}

/** The size shown for a stored frame of `width` x `height`. */
export function uprightSize(o: Orientation, width: number, height: number): { width: number; height: number } {
  return o.a === 0 ? { width: height, height: width } : { width, height };
}

/** The 2D context transform (a, b, c, d, e, f) that draws a stored `width` x `height` frame upright at the origin. */
export function uprightTransform(o: Orientation, width: number, height: number): [number, number, number, number, number, number] {
  const e = -(Math.min(0, o.a) * width + Math.min(0, o.c) * height);
  const f = -(Math.min(0, o.b) * width + Math.min(0, o.d) * height);
  return [o.a, o.b, o.c, o.d, e, f];
}

/** The upright copy of a decoded frame (same timestamp and duration); the stored one is closed. */
export function uprightVideoFrame(frame: VideoFrame, o: Orientation): VideoFrame {
  const width = frame.displayWidth;
  const height = frame.displayHeight;
  const size = uprightSize(o, width, height);
  const canvas = new OffscreenCanvas(size.width, size.height);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D context to turn a frame upright");
  ctx.setTransform(...uprightTransform(o, width, height));
  ctx.drawImage(frame, 0, 0, width, height);
  const init: VideoFrameInit = { timestamp: frame.timestamp };
  if (frame.duration !== null) init.duration = frame.duration;
  frame.close();
  return new VideoFrame(canvas, init);
}
