// The frame duration a video's container declares: the median sample duration of its first video
// track, read through the video's URL with the in-window engine's container reader (loaded only
// when asked for). Frame steps need it where presentation times say nothing trustworthy.

/** What is read of a track sample: its duration in timescale units. */
export interface SampleTiming {
  duration: number;
  timescale: number;
}

/** The median sample duration in seconds (the upper middle one for an even count); null without
 *  samples or for a value no video has (below 1/240 s or from 1 s on). */
export function medianSampleSeconds(samples: readonly SampleTiming[]): number | null {
  const seconds = samples.filter((s) => s.timescale > 0 && s.duration > 0).map((s) => s.duration / s.timescale);
  if (seconds.length === 0) return null;
  seconds.sort((a, b) => a - b);
  const median = seconds[Math.floor(seconds.length / 2)];
  return median >= 1 / 240 && median < 1 ? median : null;
}

/** The declared frame duration of the video at `url`, or null when its container cannot be read
 *  (not an MP4 or MOV, or not reachable). */
export async function readSourceFrameSeconds(url: string): Promise<number | null> {
  try {
    const [{ openByteReader }, { firstVideoTrack, parseMovie }] = await Promise.all([
      import("@/analysis/engine/decode/byte-reader"),
      import("@/analysis/engine/decode/mp4-container"),
    ]);
    const reader = await openByteReader({ kind: "url", url });
    return medianSampleSeconds(firstVideoTrack(await parseMovie(reader)).samples);
  } catch {
    return null;
  }
}
