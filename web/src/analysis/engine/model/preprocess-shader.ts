// The compute shader that letterboxes one pass of an uploaded frame straight into the model's
// input tensor, and the layout of its uniform block.
import type { LetterboxGeometry } from "./geometry";
import { IMAGENET_MEAN, IMAGENET_STD, PAD_GREY } from "./preprocess";

export const WORKGROUP_SIDE = 16;

/** src (sx, sy, sw, sh), dst (dx, dy, dw, dh), texSize (w, h), size, _pad: 12 floats, 48 bytes. */
export const PARAMS_FLOATS = 12;

export function preprocessParams(g: LetterboxGeometry, texWidth: number, texHeight: number, size: number): Float32Array<ArrayBuffer> {
  return new Float32Array([g.sx, g.sy, g.sw, g.sh, g.dx, g.dy, g.dw, g.dh, texWidth, texHeight, size, 0]);
}

const vec3 = (v: readonly number[]) => `vec3<f32>(${v.map((x) => x.toFixed(3)).join(", ")})`;

/**
 * Per output pixel (x, y): grey outside the destination rectangle (pixel centres, right and
 * bottom edges exclusive); inside, the bilinear sample of the source point, clamped and rounded
 * to a whole 8-bit level (half up); then normalised and written to the R, G and B planes.
 */
export const PREPROCESS_WGSL = /* wgsl */ `
struct Params {
  src: vec4<f32>,
  dst: vec4<f32>,
  texSize: vec2<f32>,
  size: f32,
  _pad: f32,
};

@group(0) @binding(0) var srcTex: texture_2d<f32>;
@group(0) @binding(1) var srcSampler: sampler;
@group(0) @binding(2) var<storage, read_write> outTensor: array<f32>;
@group(0) @binding(3) var<uniform> p: Params;

const MEAN = ${vec3(IMAGENET_MEAN)};
const STD = ${vec3(IMAGENET_STD)};

@compute @workgroup_size(${WORKGROUP_SIDE}, ${WORKGROUP_SIDE})
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = u32(p.size);
  if (id.x >= size || id.y >= size) {
    return;
  }
  let px = f32(id.x) + 0.5;
  let py = f32(id.y) + 0.5;
  var c = vec3<f32>(${PAD_GREY}.0 / 255.0);
  if (px >= p.dst.x && px < p.dst.x + p.dst.z && py >= p.dst.y && py < p.dst.y + p.dst.w) {
    let sx = p.src.x + (px - p.dst.x) * p.src.z / p.dst.z;
    let sy = p.src.y + (py - p.dst.y) * p.src.w / p.dst.w;
    let s = textureSampleLevel(srcTex, srcSampler, vec2<f32>(sx, sy) / p.texSize, 0.0).rgb;
    c = floor(clamp(s, vec3<f32>(0.0), vec3<f32>(1.0)) * 255.0 + 0.5) / 255.0;
  }
  let v = (c - MEAN) / STD;
  let i = id.y * size + id.x;
  let plane = size * size;
  outTensor[i] = v.r;
  outTensor[plane + i] = v.g;
  outTensor[2u * plane + i] = v.b;
}
`;
