// The model's input contract: float32 [1, 3, 512, 512], planar R, G, B, each value
// (v / 255 - mean) / std with the ImageNet constants; the letterbox padding is grey 114.
import { MODEL_INPUT_SIZE } from "./geometry";

export const IMAGENET_MEAN = [0.485, 0.456, 0.406] as const;
export const IMAGENET_STD = [0.229, 0.224, 0.225] as const;
export const PAD_GREY = 114;

export const INPUT_DIMS = [1, 3, MODEL_INPUT_SIZE, MODEL_INPUT_SIZE] as const;
const PLANE = MODEL_INPUT_SIZE * MODEL_INPUT_SIZE;
/** 3 x 512 x 512 values. */
export const TENSOR_VALUES = 3 * PLANE;
/** 3,145,728 bytes of float32. */
export const TENSOR_BYTES = TENSOR_VALUES * Float32Array.BYTES_PER_ELEMENT;

/** Packs 512 x 512 RGBA pixels into planar normalised values: (c x (1 / 255) - mean) / std per channel. */
export function packNormalizedPlanes(rgba: ArrayLike<number>, out: Float32Array): Float32Array {
  const k = 1 / 255;
  const [mr, mg, mb] = IMAGENET_MEAN;
  const [sr, sg, sb] = IMAGENET_STD;
  for (let i = 0, p = 0; i < PLANE; i++, p += 4) {
    out[i] = (rgba[p] * k - mr) / sr;
    out[PLANE + i] = (rgba[p + 1] * k - mg) / sg;
    out[2 * PLANE + i] = (rgba[p + 2] * k - mb) / sb;
  }
  return out;
}

/**
 * The synthetic frame of the engine benchmarks (the native engine's too, so that the two
 * engines' scores compare): a letterboxed 16:9 picture with grey 114 in rows 0-111 and 400-511,
 * a dark picture (70) between, and a bright disc (245, radius 4) at column 300, row 260. Computed
 * in single precision step by step, so that it is bit for bit the native engine's frame.
 */
export function benchmarkInput(): Float32Array {
  const f = Math.fround;
  const mean = IMAGENET_MEAN.map(f);
  const std = IMAGENET_STD.map(f);
  const [disc, picture, padding] = [245, 70, PAD_GREY].map((v) => f(v / 255));
  const out = new Float32Array(TENSOR_VALUES);
  for (let y = 0; y < MODEL_INPUT_SIZE; y++) {
    for (let x = 0; x < MODEL_INPUT_SIZE; x++) {
      const v = (x - 300) ** 2 + (y - 260) ** 2 <= 16 ? disc : y < 112 || y >= 400 ? padding : picture;
      for (let ch = 0; ch < 3; ch++) out[ch * PLANE + y * MODEL_INPUT_SIZE + x] = f(v - mean[ch]) / std[ch];
    }
  }
  return out;
}
