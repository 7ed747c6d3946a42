// A video file's length as the ffprobe program reads it, and the length an export of kept
// intervals should have.
import { execFileSync } from "node:child_process";

import type { VideoInterval } from "../../src/bridge/types/store";

/** The container's duration, seconds. */
export function probeDuration(file: string): number {
  const text = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], { encoding: "utf8" });
  const seconds = Number(text.trim());
  if (!Number.isFinite(seconds)) throw new Error(`ffprobe gave no duration for ${file}: ${text}`);
  return seconds;
}

/** The summed length of the kept intervals, seconds. */
export const keptSeconds = (intervals: readonly VideoInterval[]) => intervals.reduce((sum, i) => sum + (i.end - i.start), 0);

/** How far an export may be from the kept total: each cut runs for whole frames, so at most one
 *  frame duration per interval. */
export const exportTolerance = (segments: number, fps: number) => segments / fps;
