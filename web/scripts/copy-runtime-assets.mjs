// After `next build`: copies into the static export the detection model that the in-window
// engine fetches from the application's own origin (generated into ../resources/model by the
// project's setup, never committed). ONNX Runtime Web's own files are published by the build.
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const out = path.join(web, "out");
const model = process.env.VELMORA_MODEL ?? path.join(web, "..", "resources", "model", "velmora-rally.onnx");

const copies = [[model, "model/velmora-rally.onnx"]];

for (const [from, to] of copies) {
  if (!existsSync(from)) {
    console.error(`copy-runtime-assets: ${from} is missing`);
    process.exit(1);
  }
  const target = path.join(out, to);
  mkdirSync(path.dirname(target), { recursive: true });
  copyFileSync(from, target);
}
