import { describe, expect, it } from "vitest";
import { LeadingSampleFilter, type TrackSample, decodeStart, editOffsetOf, presentationUs } from "./decode-plan";

/** Samples in decode order from (cts in ms, sync) pairs, timescale 1000. */
function table(entries: [number, boolean][]): TrackSample[] {
  return entries.map(([cts, sync], i) => ({ cts, duration: 40, timescale: 1000, is_sync: sync, offset: i * 100, size: 100 }));
}

/** Sync samples every 2 s from 0 to 12 s with 24 fps frames between, as decode order without reordering. */
const everyTwoSeconds = table(Array.from({ length: 13 * 24 }, (_, k): [number, boolean] => [Math.round((k * 1000) / 24), k % 48 === 0]));

describe("editOffsetOf", () => {
  it.each([
    { entries: [{ media_time: 1024 }], want: 1024 },
    { entries: [{ media_time: -1 }, { media_time: 2048 }], want: 2048, why: "an empty edit first" },
    { entries: [{ media_time: 0 }, { media_time: 512 }], want: 0 },
    { entries: [{ media_time: -1 }], want: 0 },
    { entries: [], want: 0 },
    { entries: undefined, want: 0 },
  ])("$entries gives $want", ({ entries, want }) => {
    expect(editOffsetOf(entries)).toBe(want);
  });
});

describe("presentationUs", () => {
  it("takes the edit offset off and rounds to whole microseconds", () => {
    // ffmpeg's H.264 with B-frames: timescale 15360 at 30 fps, an edit offset of two frames.
    expect(presentationUs({ cts: 1024, timescale: 15360 }, 1024)).toBe(0);
    expect(presentationUs({ cts: 1536, timescale: 15360 }, 1024)).toBe(33333);
    expect(presentationUs({ cts: 2048, timescale: 15360 }, 1024)).toBe(66667);
    expect(presentationUs({ cts: 1024, timescale: 15360 }, 0)).toBe(66667);
    expect(presentationUs({ cts: 0, timescale: 15360 }, 1024), "before the edit").toBe(-66667);
  });
});

describe("decodeStart", () => {
  it.each([
    { startTime: 10, from: false, index: 4 * 48, why: "the sync sample at 8 s, one GOP early" },
    { startTime: 11.9, from: false, index: 4 * 48 },
    { startTime: 12, from: false, index: 5 * 48, why: "the sync sample at 12 s is not after the target" },
    { startTime: 2, from: false, index: 0, why: "sync samples at 0 and 2 s: the one before 2 s is sample 0" },
    { startTime: 1, from: false, index: 0, why: "only one sync sample at or before it" },
    { startTime: 0, from: false, index: 0 },
    { startTime: 10, from: true, index: 0, why: "decodeFromFileStart" },
  ])("start time $startTime s (from file start: $from) starts at sample $index", ({ startTime, from, index }) => {
    const start = decodeStart(everyTwoSeconds, 0, startTime, from);
    expect(start.index).toBe(index);
    expect(start.skipBeforeUs).toBe(index === 0 ? null : presentationUs(everyTwoSeconds[index], 0));
  });

  it("compares presentation times after the edit offset", () => {
    // Sync samples presented at 0, 1, 2 s once 500 ms of edit offset are taken off.
    const samples = table([
      [500, true],
      [1500, true],
      [2500, true],
    ]);
    expect(decodeStart(samples, 500, 2).index).toBe(1);
    expect(decodeStart(samples, 0, 2).index).toBe(0);
  });

  it("an empty table starts at sample 0", () => {
    expect(decodeStart([], 0, 5)).toEqual({ index: 0, skipBeforeUs: null });
  });
});

describe("LeadingSampleFilter", () => {
  // Open GOPs in decode order: I P B B | I B B P B B ..., the B-frames after each I presented before it.
  const samples = table([
    [0, true],
    [120, false],
    [40, false],
    [80, false],
    [1000, true],
    [920, false],
    [960, false],
    [1120, false],
    [1040, false],
    [1080, false],
    [2000, true],
    [1920, false],
    [1960, false],
  ]);

  it("drops non-sync samples presented before the start sample until the next sync sample", () => {
    const start = decodeStart(samples, 0, 2.5);
    expect(start).toEqual({ index: 4, skipBeforeUs: 1_000_000 });
    const filter = new LeadingSampleFilter(start, 0);
    const decoded = samples.map((s, i) => (i < start.index ? null : !filter.skips(s, i))).slice(start.index);
    expect(decoded).toEqual([true, false, false, true, true, true, true, true, true]);
  });

  it("skips nothing when decoding starts at sample 0", () => {
    const filter = new LeadingSampleFilter({ index: 0, skipBeforeUs: null }, 0);
    expect(samples.filter((s, i) => filter.skips(s, i))).toEqual([]);
  });
});
