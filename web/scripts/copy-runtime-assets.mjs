// After `next build`: copies into the static export the files that the in-window engine fetches
// from the application's own origin and that are never committed: the ONNX Runtime Web
// WebAssembly module and its WebGPU loader module (from node_modules) and the detection model
// (generated into ../resources/model by the project's setup).
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const out = path.join(web, "out");
const model = process.env.VELMORA_MODEL ?? path.join(web, "..", "resources", "model", "velmora-rally.onnx");

const copies = [
  [path.join(web, "node_modules", "onnxruntime-web", "dist", "ort-wasm-simd-threaded.asyncify.wasm"), "ort/ort-wasm-simd-threaded.asyncify.wasm"],
  [path.join(web, "node_modules", "onnxruntime-web", "dist", "ort.webgpu.bundle.min.mjs"), "ort/ort.webgpu.bundle.min.mjs"],
  [model, "model/velmora-rally.onnx"],
];

for (const [from, to] of copies) {
  if (!existsSync(from)) {
    console.error(`copy-runtime-assets: ${from} is missing`);
    process.exit(1);
  }
  const target = path.join(out, to);
  mkdirSync(path.dirname(target), { recursive: true });
  copyFileSync(from, target);
}
