// Test videos made by the ffmpeg program at test time.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

export interface VideoSpec {
  seconds?: number;
  fps?: number;
  width?: number;
  height?: number;
  /** Black for the first second, then the test pattern. */
  blackStart?: boolean;
}

/** An H.264 MP4 with a frame counter (testsrc2), made once per folder and name. */
export function makeVideo(dir: string, name: string, spec: VideoSpec = {}): string {
  const { seconds = 2, fps = 25, width = 320, height = 240, blackStart = false } = spec;
  const file = path.join(dir, name);
  if (existsSync(file)) return file;
  const source = `testsrc2=size=${width}x${height}:rate=${fps}:duration=${seconds}`;
  const filter = blackStart ? ["-vf", "drawbox=c=black:t=fill:enable='lt(t,1)'"] : [];
  execFileSync(
    "ffmpeg",
    ["-v", "error", "-y", "-f", "lavfi", "-i", source, ...filter, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", String(fps), "-movflags", "+faststart", file],
    { stdio: "inherit" },
  );
  return file;
}

/** Two files named .mp4 that no player can use: 64 KiB of random bytes, and an MP4 cut in half
 *  whose index (written last) is lost. */
export function unusableVideos(dir: string): { noise: string; cut: string } {
  const noise = path.join(dir, "rumore.mp4");
  writeFileSync(noise, randomBytes(64 * 1024));
  const whole = path.join(dir, "intera.mp4");
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    "testsrc2=size=320x240:rate=25:duration=4",
    "-c:v",
    "libx264",
    "-pix_fmt",
    "yuv420p",
    whole,
  ]);
  const bytes = readFileSync(whole);
  const cut = path.join(dir, "troncata.mp4");
  writeFileSync(cut, bytes.subarray(0, Math.floor(bytes.length / 2)));
  return { noise, cut };
}
