import { describe, expect, it } from "vitest";

import { medianSampleSeconds } from "./source-frame-rate";

describe("the declared frame duration", () => {
  it.each<[string, { duration: number; timescale: number }[], number | null]>([
    ["25 fps in a 12800 timescale", Array(50).fill({ duration: 512, timescale: 12800 }), 0.04],
    ["29.97 fps", Array(30).fill({ duration: 1001, timescale: 30000 }), 1001 / 30000],
    ["a longer last sample does not count", [...Array(9).fill({ duration: 1, timescale: 30 }), { duration: 12, timescale: 30 }], 1 / 30],
    ["no samples", [], null],
    ["samples without a timescale", [{ duration: 1, timescale: 0 }], null],
    ["a still image of one second", [{ duration: 1, timescale: 1 }], null],
  ])("%s", (_name, samples, expected) => {
    const seconds = medianSampleSeconds(samples);
    if (expected === null) expect(seconds).toBeNull();
    else expect(seconds).toBeCloseTo(expected, 12);
  });
});
