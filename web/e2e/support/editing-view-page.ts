// Opens the application with the mock bridge and mounts the editing view on a project of a test
// video, with a stored edit list, through the page's automation client.
import type { Page } from "@playwright/test";

import type { EditingViewProps } from "../../src/editor/editing-view";
import type { Interval } from "../../src/editor/interval-list";
import { installMockBridge } from "./mock-bridge";
import { answerConsent, openApp } from "./test";

export const PROJECT_ID = "7b1c2f7e-0d4c-4c1e-9d52-0f5e9a1c3b21";

export interface EditingViewSetup {
  video: string;
  /** The analysis list (results_json). */
  analysis: Interval[];
  /** The stored edit list, made from the analysis; none when absent. */
  stored?: Interval[];
  name?: string;
  /** Waits for the video's duration (false for a video that cannot load). */
  waitForVideo?: boolean;
}

export async function openEditingView(page: Page, setup: EditingViewSetup): Promise<EditingViewProps> {
  const resultsJson = JSON.stringify({ intervals: setup.analysis, totalDetections: 120, elapsedSeconds: 30 });
  const props: EditingViewProps = {
    projectId: PROJECT_ID,
    projectName: setup.name ?? "Finale: A/B",
    projectVideoPath: setup.video,
    projectResultsJson: resultsJson,
  };
  await installMockBridge(page, {
    projects: [{ id: PROJECT_ID, name: props.projectName, video_path: setup.video, status: "completed", results_json: resultsJson }],
  });
  await openApp(page);
  await answerConsent(page);
  await page.evaluate(
    ({ id, stored, source }) => {
      if (stored) window.__velmoraMock!.store.setEdit(id, stored, source);
    },
    { id: PROJECT_ID, stored: setup.stored ? JSON.stringify(setup.stored) : null, source: JSON.stringify(setup.analysis) },
  );
  await page.evaluate((p) => window.__velmoraClient!.mountEditingView(p), props);
  if (setup.waitForVideo === false) return props;
  await page.waitForFunction(() => {
    const video = document.querySelector<HTMLVideoElement>("[data-slot=automation-screen] video");
    return !!video && video.readyState >= 1 && video.duration > 0;
  });
  return props;
}

/** The edit list the mock store holds. */
export function storedIntervals(page: Page): Promise<Interval[] | null> {
  return page.evaluate((id) => {
    const text = window.__velmoraMock!.store.edit(id)?.intervals_json;
    return text ? JSON.parse(text) : null;
  }, PROJECT_ID);
}

/** The rows of the segment list, as their texts. */
export function segmentRows(page: Page): Promise<string[]> {
  return page.locator("[data-slot=segment-list] button").allTextContents();
}

export function playheadTime(page: Page): Promise<number> {
  return page.evaluate(() => document.querySelector<HTMLVideoElement>("[data-slot=automation-screen] video")!.currentTime);
}
