// Opens the editor harness (e2e/editor/editor-harness.tsx) on a frame-code video
// and reads back what the video element shows.
import type { Page } from "@playwright/test";

import type { Interval } from "../../src/editor/interval-list";
import { FRAME_CODE } from "./frame-code-video";
import { routeTestPage } from "./test-page";

export interface EditorPageOptions {
  video: string;
  intervals: Interval[];
  /** Remove requestVideoFrameCallback so that the controller falls back to animation frames. */
  withoutFrameCallbacks?: boolean;
}

export async function openEditorHarness(page: Page, options: EditorPageOptions): Promise<void> {
  await routeTestPage(page, "**/__editor?*", "e2e/editor/editor-harness.tsx", "root");
  // A page answered by the route counts as a public one, which may reach the video host on
  // loopback only with this permission.
  await page.context().grantPermissions(["local-network-access"]);
  if (options.withoutFrameCallbacks) {
    await page.addInitScript(() => {
      delete (HTMLVideoElement.prototype as Partial<HTMLVideoElement>).requestVideoFrameCallback;
    });
  }
  const query = new URLSearchParams({ video: options.video, intervals: JSON.stringify(options.intervals) });
  await page.goto(`/__editor?${query}`);
  await page.waitForFunction(() => (window.__editorHarness?.controller.getState().duration ?? 0) > 0);
}

/** The frame number that the video element shows, read from the frame's block code. */
export function shownFrame(page: Page): Promise<number> {
  return page.evaluate(({ width, height, bandTop, blockWidth, bits }) => {
    const video = document.querySelector("video")!;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext("2d", { willReadFrequently: true })!;
    g.drawImage(video, 0, 0, width, height);
    let n = 0;
    for (let k = 0; k < bits; k++) {
      const [luma] = g.getImageData(k * blockWidth + blockWidth / 2, (bandTop + height) / 2, 1, 1).data;
      if (luma > 128) n |= 1 << k;
    }
    return n;
  }, FRAME_CODE);
}

/** Waits until no seek is in flight, the element shows its current time, and the frame has been
 *  presented (two animation frames later, as a person's next key press would come). */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const video = document.querySelector("video")!;
    return !video.seeking && video.readyState >= 2;
  });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}
