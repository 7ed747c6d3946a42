import { describe, expect, it } from "vitest";
import { TENSOR_BYTES, TENSOR_VALUES, packNormalizedPlanes } from "./model-input";

const PLANE = 512 * 512;

describe("packNormalizedPlanes", () => {
  it("writes planar R, G, B normalised with the ImageNet constants", () => {
    const rgba = new Uint8ClampedArray(PLANE * 4);
    for (let i = 0; i < PLANE; i++) rgba.set(i === 5 ? [255, 255, 255, 0] : [114, 114, 114, 255], i * 4);
    const out = packNormalizedPlanes(rgba, new Float32Array(TENSOR_VALUES));
    expect(TENSOR_BYTES).toBe(3_145_728);
    // Grey 114 is the letterbox padding: the native engine's single-precision values within a unit in the last place.
    expect(out[0]).toBeCloseTo(-0.16568205, 6);
    expect(out[PLANE]).toBeCloseTo(-0.039915953, 6);
    expect(out[2 * PLANE]).toBeCloseTo(0.18248373, 6);
    // White: (1 - mean) / std.
    expect(out[5]).toBeCloseTo(2.2489083, 6);
    expect(out[PLANE + 5]).toBeCloseTo(2.4285715, 6);
    expect(out[2 * PLANE + 5]).toBeCloseTo(2.64, 6);
  });
});
