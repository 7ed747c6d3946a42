// The in-window engine's speed on a whole run: the page's own ONNXRunner (one analysis worker)
// loads a model and analyses a clip to its end; frames per second from the run's start to its
// last result, the model load left out.
import type { Page } from "@playwright/test";

import type { RunOptions } from "../../src/analysis/types";

export interface EngineSpeed {
  frames: number;
  seconds: number;
  /** The worker's "Inference session: mode=..., preprocessing=..." line. */
  session: string;
}

export function measureEngineSpeed(page: Page, modelUrl: string, clip: string, options: RunOptions): Promise<EngineSpeed> {
  return page.evaluate(
    async ({ modelUrl, clip, options }) => {
      const client = window.__velmoraClient!;
      const runner = new client.ONNXRunner();
      const logs: string[] = [];
      runner.setLogCallback((lines) => logs.push(...lines));
      try {
        await runner.load(modelUrl, "canvas");
        const start = performance.now();
        const answer = await runner.startRun(options, { kind: "url", url: client.videoUrl(clip) });
        if (answer.mode !== "webcodecs") throw new Error(`the worker cannot decode the clip: ${answer.reason}`);
        let frames = 0;
        while (await runner.nextResult()) frames++;
        const seconds = (performance.now() - start) / 1000;
        return { frames, seconds, session: logs.find((l) => l.startsWith("Inference session: ")) ?? "" };
      } finally {
        runner.terminate();
      }
    },
    { modelUrl, clip, options },
  );
}
