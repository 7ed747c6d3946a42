// The analysis modes: how the engines preprocess, where the worker takes its frames, and which
// savings are on. The mode is read from local storage at the start of every analysis.
import type { PreprocessMode } from "./types";

export const ANALYSIS_MODE_KEY = "velmora.analysisMode";

export type AnalysisModeName = "optimized" | "change1" | "audit" | "legacy" | "seek";

export interface AnalysisModeConfig {
  preprocess: PreprocessMode;
  /** "auto": the worker decodes the file when it can; "seek": frames come from the <video> element. */
  frameSource: "auto" | "seek";
  cropOnlyWithRoi: boolean;
  idleSampling: boolean;
  idleIgnoreStatic: boolean;
  idleAudit: boolean;
  /** 2 allows a long video to be split between two workers. */
  inferenceWorkers: 1 | 2;
}

export const ANALYSIS_MODES: Readonly<Record<AnalysisModeName, AnalysisModeConfig>> = {
  optimized: {
    preprocess: "gpu",
    frameSource: "auto",
    cropOnlyWithRoi: true,
    idleSampling: true,
    idleIgnoreStatic: true,
    idleAudit: false,
    inferenceWorkers: 2,
  },
  change1: {
    preprocess: "gpu",
    frameSource: "auto",
    cropOnlyWithRoi: false,
    idleSampling: false,
    idleIgnoreStatic: false,
    idleAudit: false,
    inferenceWorkers: 1,
  },
  audit: { preprocess: "gpu", frameSource: "auto", cropOnlyWithRoi: false, idleSampling: true, idleIgnoreStatic: true, idleAudit: true, inferenceWorkers: 1 },
  legacy: {
    preprocess: "canvas",
    frameSource: "seek",
    cropOnlyWithRoi: false,
    idleSampling: false,
    idleIgnoreStatic: false,
    idleAudit: false,
    inferenceWorkers: 1,
  },
  seek: { preprocess: "gpu", frameSource: "seek", cropOnlyWithRoi: true, idleSampling: false, idleIgnoreStatic: false, idleAudit: false, inferenceWorkers: 1 },
};

/** What the mode needs of local storage. */
export interface ModeStorage {
  getItem(key: string): string | null;
}

/** The stored mode; anything else, nothing, or storage that cannot be read gives "optimized". */
export function readAnalysisMode(storage: () => ModeStorage | null | undefined): AnalysisModeName {
  try {
    const value = storage()?.getItem(ANALYSIS_MODE_KEY);
    if (value && Object.prototype.hasOwnProperty.call(ANALYSIS_MODES, value)) return value as AnalysisModeName;
  } catch {
    // Storage refused: the default mode.
  }
  return "optimized";
}

/** "Analysis mode: optimized (preprocess=gpu, source=auto, cropOnlyWithRoi=true, idleSampling=true (static ignored))". */
export function analysisModeLine(name: AnalysisModeName): string {
  const m = ANALYSIS_MODES[name];
  const extras = `${m.idleIgnoreStatic ? " (static ignored)" : ""}${m.idleAudit ? ", audit" : ""}`;
  return (
    `Analysis mode: ${name} (preprocess=${m.preprocess}, source=${m.frameSource}, ` +
    `cropOnlyWithRoi=${m.cropOnlyWithRoi}, idleSampling=${m.idleSampling}${extras})`
  );
}
