"use client";

// Under automation (WebDriver in the window, Playwright in chromium) the page lends its command
// client to the tests, so that they call it rather than a copy of it.
import * as React from "react";

import { ONNXRunner } from "@/analysis/engine/onnx-runner";
import { VideoAnalysisPipeline } from "@/analysis/pipeline";
import * as commands from "@/bridge/commands";
import { isIOSPlatform, isMacPlatform } from "@/bridge/platform";
import { nativeVideoPath, videoUrl } from "@/bridge/video-url";

export interface AutomationClient {
  commands: typeof commands;
  videoUrl: typeof videoUrl;
  nativeVideoPath: typeof nativeVideoPath;
  isMacPlatform: typeof isMacPlatform;
  isIOSPlatform: typeof isIOSPlatform;
  /** The in-window engine's client, so that tests run the real worker bundle. */
  ONNXRunner: typeof ONNXRunner;
  /** The analysis pipeline with the page's own engines. */
  VideoAnalysisPipeline: typeof VideoAnalysisPipeline;
}

declare global {
  interface Window {
    __velmoraClient?: AutomationClient;
  }
}

/** Exposes the client as `window.__velmoraClient` when the page is driven by automation. */
export function exposeClientToAutomation(): void {
  if (typeof window === "undefined" || !navigator.webdriver) return;
  window.__velmoraClient = { commands, videoUrl, nativeVideoPath, isMacPlatform, isIOSPlatform, ONNXRunner, VideoAnalysisPipeline };
}

/** Placed once by the root layout. */
export function AutomationHooks() {
  React.useEffect(exposeClientToAutomation, []);
  return null;
}
