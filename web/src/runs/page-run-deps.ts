// The run manager's facilities in the page.
import * as commands from "@/bridge/commands";
import { videoUrl } from "@/bridge/video-url";
import { previewBase64, revokePreviewUrl } from "@/runs/preview-data";
import type { RunManagerDeps } from "@/runs/run-manager-deps";

const unavailable = () => {
  throw new Error("the analysis pipeline is not available");
};

export const pageRunDeps: RunManagerDeps = {
  store: commands,
  createPipeline: unavailable,
  interruptionReason: () => null,
  recoverNativeRun: async () => null,
  clearNativeJournal: async () => {},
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
