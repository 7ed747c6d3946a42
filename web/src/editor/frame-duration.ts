// Estimate of one video frame's duration: the median of the media times of presented frames,
// checked against the source's own frame duration (from its container) when that is known.

const WINDOW = 30;
const MAX_DELTA_SECONDS = 0.2;
/** Shorter deltas are one frame reported twice, not frames (no source runs above 240 fps). */
export const MIN_FRAME_SECONDS = 1 / 240;
export const DEFAULT_FRAME_SECONDS = 1 / 30;
/** How far the measured median may stray from the source's frame duration and still count. */
const TRUSTED_RATIO = 1.5;

export class FrameDurationEstimator {
  private deltas: number[] = [];
  private median: number | null = null;
  private source: number | null = null;

  /** The median of the last 30 deltas (the upper middle one for an even count) while it agrees
   *  with the source's frame duration; else the source's; 1/30 s when neither is known. A renderer
   *  that presents only some frames measures a multiple of the real duration, which never counts. */
  get seconds(): number {
    const { median, source } = this;
    if (median === null) return source ?? DEFAULT_FRAME_SECONDS;
    if (source !== null && (median > source * TRUSTED_RATIO || median < source / TRUSTED_RATIO)) return source;
    return median;
  }

  /** The source's frame duration in seconds, or null when it is not known. It outlives `reset`:
   *  it belongs to the source, not to one playback. */
  setSourceSeconds(seconds: number | null): void {
    this.source = seconds !== null && Number.isFinite(seconds) && seconds >= MIN_FRAME_SECONDS && seconds < MAX_DELTA_SECONDS ? seconds : null;
  }

  /** Counts a frame-to-frame delta from 1/240 s up to 0.2 s (exclusive); others are ignored. */
  sample(delta: number): void {
    if (!(delta >= MIN_FRAME_SECONDS && delta < MAX_DELTA_SECONDS)) return;
    this.deltas.push(delta);
    if (this.deltas.length > WINDOW) this.deltas.shift();
    const sorted = [...this.deltas].sort((a, b) => a - b);
    this.median = sorted[Math.floor(sorted.length / 2)];
  }

  reset(): void {
    this.deltas = [];
    this.median = null;
  }
}
