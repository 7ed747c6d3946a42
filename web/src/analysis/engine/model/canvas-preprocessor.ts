// Letterboxing on a 2-D canvas: one pass drawn onto a 512 x 512 canvas, read back and
// normalised into one float buffer that is reused by every pass.
import { type LetterboxGeometry, MODEL_INPUT_SIZE } from "./geometry";
import { PAD_GREY, TENSOR_VALUES, packNormalizedPlanes } from "./preprocess";

export class CanvasPreprocessor {
  private ctx: OffscreenCanvasRenderingContext2D | null = null;
  /** Valid until the next pass is prepared. */
  readonly data = new Float32Array(TENSOR_VALUES);

  constructor(private readonly makeCanvas: (width: number, height: number) => OffscreenCanvas = (w, h) => new OffscreenCanvas(w, h)) {}

  private context(): OffscreenCanvasRenderingContext2D {
    if (!this.ctx) {
      const ctx = this.makeCanvas(MODEL_INPUT_SIZE, MODEL_INPUT_SIZE).getContext("2d", { willReadFrequently: true });
      if (!ctx) throw new Error("Failed to get 2d context");
      this.ctx = ctx;
    }
    return this.ctx;
  }

  /** The pass's planar values in `data`. */
  letterbox(frame: CanvasImageSource, g: LetterboxGeometry): Float32Array {
    const ctx = this.context();
    ctx.imageSmoothingEnabled = true;
    ctx.fillStyle = `rgb(${PAD_GREY}, ${PAD_GREY}, ${PAD_GREY})`;
    ctx.fillRect(0, 0, MODEL_INPUT_SIZE, MODEL_INPUT_SIZE);
    ctx.drawImage(frame, g.sx, g.sy, g.sw, g.sh, g.dx, g.dy, g.dw, g.dh);
    const pixels = ctx.getImageData(0, 0, MODEL_INPUT_SIZE, MODEL_INPUT_SIZE).data;
    return packNormalizedPlanes(pixels, this.data);
  }
}
