// The run manager's facilities in the page.
import { clearNativeJournal, recoverNativeRun } from "@/analysis/native-run";
import { AnalysisInterruptedError, VideoAnalysisPipeline } from "@/analysis/pipeline";
import * as commands from "@/bridge/commands";
import { videoUrl } from "@/bridge/video-url";
import { createPreviewUrl, previewBase64, revokePreviewUrl } from "@/runs/preview-data";
import type { RunManagerDeps } from "@/runs/run-manager-deps";

export const pageRunDeps: RunManagerDeps = {
  store: commands,
  // The pipeline's previews are made here, so that their blobs can be stored.
  createPipeline: (videoSrc, modelPath) => new VideoAnalysisPipeline(videoSrc, modelPath, {}, { createObjectURL: createPreviewUrl }),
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
