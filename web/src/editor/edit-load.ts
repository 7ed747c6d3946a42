// Loading a project's edit intervals: the stored edit list, replaced by the analysis list when the
// analysis differs from the list the edits started from, or created from it when nothing is
// stored yet.

import { videoUrl } from "@/bridge/video-url";
import type { AnalysisResults, EditData } from "@/bridge/types/store";
import { errorText } from "@/ui/error-text";

import { copyIntervals, intervalsJson, type Interval } from "./interval-list";

export const NO_VIDEO_TEXT = "Nessun video caricato. Completa prima l'estrazione.";
export const INIT_ERROR_PREFIX = "Errore di inizializzazione: ";

export interface EditLoadCommands {
  getEditData(projectId: string): Promise<EditData | null>;
  initEditSource(projectId: string, intervalsJson: string): Promise<unknown>;
}

export interface EditLoadInput {
  projectId: string;
  videoPath: string | null;
  resultsJson: string | null;
  /** Inside the application the video is read through its `velvideo` URL, else by its path. */
  insideShell: boolean;
}

export type EditLoadResult =
  { kind: "ready"; videoSrc: string; intervals: Interval[] } | { kind: "error"; text: string; videoSrc: string | null; intervals: Interval[] };

/** A JSON value as an interval list; throws unless it is a list of {start, end} numbers. */
export function parseIntervalList(value: unknown): Interval[] {
  if (!Array.isArray(value)) throw new Error("the intervals are not a list");
  for (const item of value) {
    const ok = typeof item === "object" && item !== null && Number.isFinite((item as Interval).start) && Number.isFinite((item as Interval).end);
    if (!ok) throw new Error("an interval is not {start, end}");
  }
  return copyIntervals(value as Interval[]);
}

function analysisIntervals(resultsJson: string): Interval[] {
  return parseIntervalList((JSON.parse(resultsJson) as Partial<AnalysisResults> | null)?.intervals);
}

/**
 * Runs one load. Answers null once `cancelled()` is true after a step (nothing further is then
 * asked of the store). Only a successful answer of null from `get_edit_data` counts as nothing
 * stored: after a failed read the store is not written, and the load ends in the error state.
 */
export async function loadEditIntervals(input: EditLoadInput, commands: EditLoadCommands, cancelled: () => boolean): Promise<EditLoadResult | null> {
  const { projectId, videoPath, resultsJson } = input;
  if (!videoPath) return { kind: "error", text: NO_VIDEO_TEXT, videoSrc: null, intervals: [] };
  const videoSrc = input.insideShell ? videoUrl(videoPath) : videoPath;
  try {
    let list: Interval[] = [];
    let found = false;
    let storedSource = "";
    let record: EditData | null;
    try {
      record = await commands.getEditData(projectId);
    } catch (error) {
      if (cancelled()) return null;
      let shown: Interval[] = [];
      try {
        if (resultsJson) shown = analysisIntervals(resultsJson);
      } catch {
        // the analysis list is only shown, never needed
      }
      return { kind: "error", text: INIT_ERROR_PREFIX + errorText(error), videoSrc, intervals: shown };
    }
    if (cancelled()) return null;
    if (record) {
      storedSource = record.source_intervals_json ?? "";
      if (record.intervals_json) {
        try {
          list = parseIntervalList(JSON.parse(record.intervals_json));
          found = true;
        } catch {
          // an unreadable stored list counts as none
        }
      }
    }

    if (resultsJson) {
      try {
        const analysis = analysisIntervals(resultsJson);
        const text = intervalsJson(analysis);
        if (text !== storedSource) {
          await commands.initEditSource(projectId, text);
          if (cancelled()) return null;
          list = analysis;
          found = true;
        }
      } catch {
        if (cancelled()) return null;
      }
    }

    if (!found && resultsJson) {
      const analysis = analysisIntervals(resultsJson);
      if (analysis.length > 0) {
        list = analysis;
        try {
          await commands.initEditSource(projectId, intervalsJson(analysis));
        } catch {
          // the list is shown all the same
        }
        if (cancelled()) return null;
      }
    }
    return { kind: "ready", videoSrc, intervals: list };
  } catch (error) {
    if (cancelled()) return null;
    return { kind: "error", text: INIT_ERROR_PREFIX + errorText(error), videoSrc, intervals: [] };
  }
}
