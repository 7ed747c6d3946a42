// The analysis modules that browser tests drive inside a page, as `window.__velmoraAnalysis`.
import { FrameExtractor } from "@/analysis/frame-extractor";

const analysis = { FrameExtractor };

export type AnalysisModules = typeof analysis;

declare global {
  interface Window {
    __velmoraAnalysis?: AnalysisModules;
  }
}

window.__velmoraAnalysis = analysis;
