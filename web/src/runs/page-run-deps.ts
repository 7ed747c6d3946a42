// The run manager's facilities in the page.
import { clearNativeJournal, recoverNativeRun } from "@/analysis/native-run";
import { AnalysisInterruptedError, VideoAnalysisPipeline } from "@/analysis/pipeline";
import type { GivenPipelineDeps } from "@/analysis/pipeline-deps";
import type { PipelineConfig } from "@/analysis/pipeline-config";
import * as commands from "@/bridge/commands";
import { engineFor, stopTestForAnalysis } from "@/runs/engine-selection-store";
import { videoUrl } from "@/bridge/video-url";
import { createPreviewUrl, previewBase64, revokePreviewUrl } from "@/runs/preview-data";
import type { RunManagerDeps } from "@/runs/run-manager-deps";

/** The pipeline on the page's own engines, with the engine store's choice. */
export class PagePipeline extends VideoAnalysisPipeline {
  constructor(videoFile: string | Blob, modelPath: string, config: Partial<PipelineConfig> = {}, deps: Partial<GivenPipelineDeps> = {}) {
    super(videoFile, modelPath, config, { engine: { stopTestForAnalysis, engineFor }, ...deps });
  }
}

export const pageRunDeps: RunManagerDeps = {
  store: commands,
  // The pipeline's previews are made here, so that their blobs can be stored.
  createPipeline: (videoSrc, modelPath) => new PagePipeline(videoSrc, modelPath, {}, { createObjectURL: createPreviewUrl }),
  interruptionReason: (error) => (error instanceof AnalysisInterruptedError ? error.reason : null),
  recoverNativeRun,
  clearNativeJournal,
  videoUrl,
  now: () => Date.now(),
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  onPageHidden: (listener) => {
    if (typeof document === "undefined") return () => {};
    const onChange = () => {
      if (document.visibilityState === "hidden") listener();
    };
    document.addEventListener("visibilitychange", onChange);
    return () => document.removeEventListener("visibilitychange", onChange);
  },
  readPreview: (url) => previewBase64(url),
  revokeObjectURL: revokePreviewUrl,
};
