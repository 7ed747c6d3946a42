// Test videos made at test time by the ffmpeg program.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const dir = mkdtempSync(join(tmpdir(), "velmora-videos-"));
const made = new Map<string, string>();

/** Writes `name` once per test process with the given ffmpeg arguments (inputs and codec); answers its path. */
export function ffmpegVideo(name: string, args: string[]): string {
  const path = join(dir, name);
  if (!made.has(name)) {
    execFileSync("ffmpeg", ["-v", "error", "-y", ...args, path]);
    made.set(name, path);
  }
  return path;
}

/** A file of the given text, for inputs that are no video at all. */
export function textFile(name: string, text: string): string {
  const path = join(dir, name);
  writeFileSync(path, text);
  return path;
}

export function fileBlob(path: string): Blob {
  return new Blob([readFileSync(path)]);
}

/** 30 fps test pattern of `seconds`, H.264 with two B-frames (so an edit list), one GOP a second. */
export function h264Args(seconds: number, extra: string[] = []): string[] {
  return [
    "-f",
    "lavfi",
    "-i",
    `testsrc2=size=320x180:rate=30:duration=${seconds}`,
    "-c:v",
    "libx264",
    "-bf",
    "2",
    "-g",
    "30",
    "-keyint_min",
    "30",
    "-sc_threshold",
    "0",
    "-pix_fmt",
    "yuv420p",
    ...extra,
  ];
}
