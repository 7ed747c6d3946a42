"use client";

// Under automation (WebDriver in the window, Playwright in chromium) the page lends its command
// client to the tests, so that they call it rather than a copy of it, and lets them mount a
// screen that no route of the page shows yet.
import * as React from "react";

import { ONNXRunner } from "@/analysis/engine/session/onnx-runner";
import * as commands from "@/bridge/commands";
import { isIOSPlatform, isMacPlatform } from "@/bridge/platform";
import { nativeVideoPath, videoUrl } from "@/bridge/video-url";
import type { EditingViewProps } from "@/editor/editing-view";
import * as runs from "@/runs/analysis-run-manager";
import * as engineStore from "@/runs/engine-selection-store";
import { PagePipeline } from "@/runs/page-run-deps";

export interface AutomationClient {
  commands: typeof commands;
  videoUrl: typeof videoUrl;
  nativeVideoPath: typeof nativeVideoPath;
  isMacPlatform: typeof isMacPlatform;
  isIOSPlatform: typeof isIOSPlatform;
  /** The in-window engine's client, so that tests run the real worker bundle. */
  ONNXRunner: typeof ONNXRunner;
  /** The analysis pipeline with the page's own engines. */
  VideoAnalysisPipeline: typeof PagePipeline;
  /** The engine store the page uses: its state, the engine test, the engine for an analysis. */
  engineStore: typeof engineStore;
  /** Shows the editing view over the whole page (a second call replaces it). */
  mountEditingView(props: EditingViewProps): Promise<void>;
  unmountEditingView(): void;
  /** The analysis run manager, which the screens drive. */
  runs: typeof runs;
}

declare global {
  interface Window {
    __velmoraClient?: AutomationClient;
  }
}

let unmountScreen: (() => void) | null = null;

async function mountEditingView(props: EditingViewProps): Promise<void> {
  const [{ createRoot }, { EditingView }] = await Promise.all([import("react-dom/client"), import("@/editor/editing-view")]);
  unmountScreen?.();
  const host = document.createElement("div");
  host.dataset.slot = "automation-screen";
  host.className = "fixed inset-0 z-40 flex flex-col bg-background";
  document.body.append(host);
  const root = createRoot(host);
  root.render(<EditingView key={props.projectId} {...props} />);
  unmountScreen = () => {
    root.unmount();
    host.remove();
    unmountScreen = null;
  };
}

/** Exposes the client as `window.__velmoraClient` when the page is driven by automation. */
export function exposeClientToAutomation(): void {
  if (typeof window === "undefined" || !navigator.webdriver) return;
  window.__velmoraClient = {
    commands,
    videoUrl,
    nativeVideoPath,
    isMacPlatform,
    isIOSPlatform,
    ONNXRunner,
    VideoAnalysisPipeline: PagePipeline,
    engineStore,
    mountEditingView,
    unmountEditingView: () => unmountScreen?.(),
    runs,
  };
}

/** Placed once by the root layout. */
export function AutomationHooks() {
  React.useEffect(exposeClientToAutomation, []);
  return null;
}
