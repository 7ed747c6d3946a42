import { describe, expect, it } from "vitest";
import { caseTable } from "@test-support/analysis/case-tables";
import { orientationOf, uprightSize, uprightTransform } from "./orientation";

interface OrientationCases {
  cases: { name: string; matrix: number[]; stored: [number, number]; upright: [number, number]; corners: [number, number][] }[];
}

describe("display orientation (shared case table)", () => {
  it.each(caseTable<OrientationCases>("orientation").cases)("$name", (c) => {
    const o = orientationOf(c.matrix);
    const [w, h] = c.stored;
    expect(uprightSize(o, w, h)).toEqual({ width: c.upright[0], height: c.upright[1] });
    // The drawing transform puts each stored pixel's centre on the centre of its upright pixel.
    const [a, b, cc, d, e, f] = uprightTransform(o, w, h);
    const shown = ([x, y]: number[]) => [a * (x + 0.5) + cc * (y + 0.5) + e - 0.5, b * (x + 0.5) + d * (y + 0.5) + f - 0.5];
    const from = [
      [0, 0],
      [w - 1, 0],
      [0, h - 1],
    ];
    expect(from.map(shown)).toEqual(c.corners);
  });

  it("a track without a matrix is not turned", () => {
    expect(orientationOf(undefined)).toEqual({ a: 1, b: 0, c: 0, d: 1 });
  });
});
