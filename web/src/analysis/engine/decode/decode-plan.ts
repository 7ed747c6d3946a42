// Where decoding starts in a video track's sample table and which samples it may skip.

/** One sample of the video track, in decode order (the fields MP4Box.js gives). */
export interface TrackSample {
  /** Composition time in track timescale units. */
  cts: number;
  duration: number;
  timescale: number;
  is_sync: boolean;
  /** File offset and size of the sample's bytes. */
  offset: number;
  size: number;
}

export interface EditListEntry {
  media_time: number;
}

/** The `media_time` of the first edit-list entry that is not an empty edit (0 or more); 0 without one. */
export function editOffsetOf(entries: readonly EditListEntry[] | null | undefined): number {
  return entries?.find((e) => e.media_time >= 0)?.media_time ?? 0;
}

/** Presentation time in microseconds, the edit offset taken off. */
export function presentationUs(sample: Pick<TrackSample, "cts" | "timescale">, editOffset: number): number {
  return Math.round(((sample.cts - editOffset) / sample.timescale) * 1_000_000);
}

export interface DecodeStart {
  /** Index of the first sample to decode. */
  index: number;
  /** When decoding starts after sample 0: non-sync samples presented before this time are skipped until the next sync sample. */
  skipBeforeUs: number | null;
}

/**
 * One GOP before the start time: the second-to-last of the sync samples up to the first one
 * presented after it; sample 0 with fewer than two of them or when asked to decode from the start.
 */
export function decodeStart(samples: readonly TrackSample[], editOffset: number, startTime: number, decodeFromFileStart = false): DecodeStart {
  const target = Math.round(startTime * 1_000_000);
  const syncs: number[] = [];
  for (let i = 0; i < samples.length; i++) {
    if (!samples[i].is_sync) continue;
    if (presentationUs(samples[i], editOffset) > target) break;
    syncs.push(i);
  }
  const index = !decodeFromFileStart && syncs.length >= 2 ? syncs[syncs.length - 2] : 0;
  return { index, skipBeforeUs: index === 0 ? null : presentationUs(samples[index], editOffset) };
}

/** Skip mode after a start past sample 0: leading pictures that reference the previous GOP are not decoded. */
export class LeadingSampleFilter {
  private skipping: boolean;

  constructor(
    private readonly start: DecodeStart,
    private readonly editOffset: number,
  ) {
    this.skipping = start.skipBeforeUs !== null;
  }

  /** Whether the sample at `index` (visited in order from the start) is to be left out. */
  skips(sample: TrackSample, index: number): boolean {
    if (!this.skipping || index <= this.start.index) return false;
    if (sample.is_sync) {
      this.skipping = false;
      return false;
    }
    return presentationUs(sample, this.editOffset) < this.start.skipBeforeUs!;
  }
}
