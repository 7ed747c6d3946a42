// More fixtures of the in-window engine's browser and window tests, made at test time: the ball
// video with the ball away for a while, a video whose coded data is noise, and a model with the
// wrong outputs.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import onnxProto from "onnx-proto";

import { ballVideo } from "./engine";

const { onnx } = onnxProto;

/** The row of the ball in `ballVideo`'s frames. */
export const BALL_Y = 180;

/** Where `ballVideo`'s ball is, in frame pixels, at time t. */
export function ballX(t: number, speed: number): number {
  return 80 + speed * t;
}

/**
 * Four seconds of the ball, hidden from video frame 33 (1.1 s) to 86 (2.87 s): grid frames 17..43
 * of a 15 fps grid miss, each grid frame k being served by video frame 2k or 2k - 1, which agree.
 */
export function ballAwayVideo(dir: string): string {
  return ballVideo(dir, "ball-away.mp4", { seconds: 4, speed: 100, hidden: [1.09, 2.88] });
}

/** A well-formed MP4 whose media data is replaced by seeded noise: it parses, then fails to decode. */
export function noiseVideo(dir: string, name: string): string {
  const file = path.join(dir, name);
  if (existsSync(file)) return file;
  const bytes = readFileSync(ballVideo(dir, `source-of-${name}`));
  let seed = 12345;
  for (let at = 0; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32BE(at);
    if (bytes.toString("latin1", at + 4, at + 8) === "mdat") {
      for (let k = at + 8; k < at + size; k++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        bytes[k] = seed >>> 24;
      }
    }
    if (size < 8) break;
    at += size;
  }
  writeFileSync(file, bytes);
  return file;
}

function tensor(name: string, dims: number[]): onnxProto.onnx.IValueInfoProto {
  return {
    name,
    type: { tensorType: { elemType: onnx.TensorProto.DataType.FLOAT, shape: { dim: dims.map((d) => ({ dimValue: d })) } } },
  };
}

/** A model with the detector's input whose one output is that input again: no logits, no boxes. */
export function identityModel(dir: string): string {
  const file = path.join(dir, "identity.onnx");
  if (existsSync(file)) return file;
  const dims = [1, 3, 512, 512];
  const model = onnx.ModelProto.create({
    irVersion: 8,
    producerName: "velmora-tests",
    opsetImport: [{ domain: "", version: 13 }],
    graph: {
      name: "identity",
      node: [{ opType: "Identity", input: ["input"], output: ["out"] }],
      input: [tensor("input", dims)],
      output: [tensor("out", dims)],
    },
  });
  writeFileSync(file, onnx.ModelProto.encode(model).finish());
  return file;
}
