import { describe, expect, it } from "vitest";
import { TENSOR_BYTES, TENSOR_VALUES, benchmarkInput, packNormalizedPlanes } from "./preprocess";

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

describe("benchmarkInput", () => {
  // The native benchmark frame's table of values.
  it("holds the padding, the picture and a disc of 49 pixels", () => {
    const frame = benchmarkInput();
    expect(frame).toHaveLength(786_432);
    const disc = (245 / 255 - 0.485) / 0.229;
    const picture = (70 / 255 - 0.485) / 0.229;
    const padding = (114 / 255 - 0.485) / 0.229;
    const cases: [number, number, number, number][] = [
      [0, 260, 300, disc],
      [0, 260, 304, disc],
      [0, 264, 300, disc],
      [0, 260, 305, picture],
      [0, 0, 0, padding],
      [0, 111, 300, padding],
      [0, 112, 0, picture],
      [0, 399, 511, picture],
      [0, 400, 0, padding],
      [0, 511, 511, padding],
      [1, 260, 300, (245 / 255 - 0.456) / 0.224],
      [2, 0, 0, (114 / 255 - 0.406) / 0.225],
    ];
    for (const [plane, row, col, value] of cases) {
      expect(frame[plane * PLANE + row * 512 + col], `${plane},${row},${col}`).toBeCloseTo(value, 6);
    }
    expect(disc).toBeCloseTo(2.0777, 4);
    expect(picture).toBeCloseTo(-0.9192, 4);
    expect(padding).toBeCloseTo(-0.1657, 4);
    expect(frame.subarray(0, PLANE).filter((v) => v === frame[260 * 512 + 300]).length).toBe(49);
  });
});

/** The native benchmark frame's float32 values (bit patterns) for disc, picture and padding, per channel. */
const NATIVE_BITS = {
  disc: [0x4004f865, 0x4010395e, 0x401dce29],
  picture: [0xbf6b4ecd, 0xbf4f6ad7, 0xbf159b4a],
  padding: [0xbe29a88e, 0xbd237ee9, 0x3e3add04],
};

const bits = (v: number) => new Uint32Array(new Float32Array([v]).buffer)[0];

describe("benchmarkInput, bit for bit", () => {
  const input = benchmarkInput();
  const plane = 512 * 512;

  it.each([
    [260, 300, "disc"],
    [260, 304, "disc"],
    [264, 300, "disc"],
    [263, 303, "picture"],
    [260, 305, "picture"],
    [0, 0, "padding"],
    [111, 300, "padding"],
    [112, 0, "picture"],
    [399, 511, "picture"],
    [400, 0, "padding"],
    [511, 511, "padding"],
  ] as const)("row %i, column %i holds the %s, bit for bit as natively", (row, col, kind) => {
    for (let c = 0; c < 3; c++) expect(bits(input[c * plane + row * 512 + col])).toBe(NATIVE_BITS[kind][c]);
  });
});
