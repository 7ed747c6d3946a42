// An export's pictures read back with the ffmpeg program and compared with the source's: the
// first, middle and last frame of every kept interval against the source's frame of that time,
// flat grey frames, and the spacing of the frame times across the joins.
import { execFileSync } from "node:child_process";

import type { VideoInterval } from "../../src/bridge/types/store";

export interface ExportPictures {
  /** Frames the export holds, and the kept intervals' frames of the source. */
  frames: number;
  keptFrames: number;
  /** The lowest PSNR (dB) of the compared frames, and which export frame gave it. */
  lowestPsnr: number;
  lowestAt: number;
  /** Frames of one flat grey. */
  greyFrames: number;
  /** The widest step between frame times, in frame durations. */
  widestStep: number;
}

/** The interval as frames of a constant-rate source starting at 0: the first frame at or after
 *  the start, and the frames whose times fall before the end. */
function framesOf(interval: VideoInterval, fps: number): { first: number; count: number } {
  const first = Math.ceil(interval.start * fps - 1e-6);
  return { first, count: Math.max(0, Math.ceil(interval.end * fps - 1e-6) - first) };
}

const MAX_BUFFER = 512 * 1024 * 1024;

/** Grey pictures of the frames at the decode positions, scaled to width x height, in ascending order. */
function lumaFrames(file: string, positions: number[], width: number, height: number): Buffer[] {
  const sorted = [...positions].sort((a, b) => a - b);
  const pick = sorted.map((p) => `eq(n,${p})`).join("+");
  const raw = execFileSync(
    "ffmpeg",
    ["-v", "error", "-i", file, "-map", "0:v:0", "-vf", `select='${pick}',scale=${width}:${height},format=gray`, "-vsync", "0", "-f", "rawvideo", "-"],
    { maxBuffer: MAX_BUFFER },
  );
  const size = width * height;
  const frames: Buffer[] = [];
  for (let at = 0; at + size <= raw.length; at += size) frames.push(raw.subarray(at, at + size));
  return frames;
}

function psnr(a: Buffer, b: Buffer): number {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  const mse = sum / a.length;
  return mse === 0 ? 99 : 10 * Math.log10((255 * 255) / mse);
}

function greyFrames(file: string): number {
  const raw = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=64:36,format=gray", "-vsync", "0", "-f", "rawvideo", "-"], {
    maxBuffer: MAX_BUFFER,
  });
  const size = 64 * 36;
  let grey = 0;
  for (let at = 0; at + size <= raw.length; at += size) {
    const frame = raw.subarray(at, at + size);
    let lo = 255;
    let hi = 0;
    let sum = 0;
    for (const v of frame) {
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
      sum += v;
    }
    if (hi - lo < 8 && Math.abs(sum / size - 128) < 4) grey++;
  }
  return grey;
}

function frameTimes(file: string): number[] {
  const text = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file], {
    encoding: "utf8",
    maxBuffer: MAX_BUFFER,
  });
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map(Number)
    .sort((a, b) => a - b);
}

/** Reads the export of `kept` back against its source of `fps` frames per second and `width` x `height`. */
export function readExportPictures(
  source: string,
  exported: string,
  kept: readonly VideoInterval[],
  fps: number,
  width: number,
  height: number,
): ExportPictures {
  const atSource: number[] = [];
  const atExport: number[] = [];
  let base = 0;
  for (const interval of kept) {
    const { first, count } = framesOf(interval, fps);
    for (const m of new Set([0, Math.floor(count / 2), count - 1])) {
      atSource.push(first + m);
      atExport.push(base + m);
    }
    base += count;
  }
  const want = lumaFrames(source, atSource, width, height);
  const got = lumaFrames(exported, atExport, width, height);
  let lowestPsnr = got.length === want.length ? 99 : 0;
  let lowestAt = -1;
  want.forEach((frame, i) => {
    const db = got[i] ? psnr(frame, got[i]) : 0;
    if (db < lowestPsnr) [lowestPsnr, lowestAt] = [db, atExport[i]];
  });
  const times = frameTimes(exported);
  let widest = 0;
  for (let i = 1; i < times.length; i++) widest = Math.max(widest, times[i] - times[i - 1]);
  return { frames: times.length, keptFrames: base, lowestPsnr, lowestAt, greyFrames: greyFrames(exported), widestStep: widest * fps };
}
