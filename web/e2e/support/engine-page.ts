// The in-window engine's modules for a browser test page, as `window.__velmoraEngine`.
import { CanvasPreprocessor } from "@/analysis/engine/model/canvas-preprocessor";
import { openDecodeSource } from "@/analysis/engine/decode/decode-source";
import { GpuPreprocessor } from "@/analysis/engine/model/gpu-preprocessor";
import { frameGeometry, fullFrameGeometry } from "@/analysis/engine/model/geometry";
import { ModelSession } from "@/analysis/engine/session/model-session";
import { planPasses } from "@/analysis/engine/model/pass-planning";
import { runPass } from "@/analysis/engine/infer/run-pass";

const engine = {
  CanvasPreprocessor,
  GpuPreprocessor,
  ModelSession,
  frameGeometry,
  fullFrameGeometry,
  openDecodeSource,
  planPasses,
  runPass,
  /** Where the export publishes ONNX Runtime's WebAssembly file (set by the test before this
   * script runs); a bundle for a page cannot resolve it itself. */
  ortSetup: { wasmPaths: { wasm: window.__velmoraOrtWasm } },
};

export type EngineModules = typeof engine;

declare global {
  interface Window {
    __velmoraEngine?: EngineModules;
    __velmoraOrtWasm?: string;
  }
}

window.__velmoraEngine = engine;
