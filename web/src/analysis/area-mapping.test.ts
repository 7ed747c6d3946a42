import { describe, expect, it } from "vitest";

import { mapAreaToModel, roiInflationMargin, scalePolygonToModel } from "./area-mapping";

describe("the play area in letterbox space", () => {
  it("fits the source into 640 x 640 with equal padding, rounding halves upward", () => {
    expect(
      scalePolygonToModel(
        [
          { x: 0, y: 0 },
          { x: 1920, y: 1080 },
        ],
        1920,
        1080,
      ),
    ).toEqual({
      scale: 1 / 3,
      offsetX: 0,
      offsetY: 140,
      polygon: [
        { x: 0, y: 140 },
        { x: 640, y: 500 },
      ],
    });
    // A portrait source is padded left and right; 1.5 and 2.5 round up to 2 and 3.
    const portrait = scalePolygonToModel([{ x: 3, y: 5 }], 720, 1280);
    expect([portrait.offsetX, portrait.offsetY]).toEqual([140, 0]);
    expect(portrait.polygon).toEqual([{ x: 142, y: 3 }]);
  });

  it.each([
    { side: 100, margin: 20 },
    { side: 50, margin: 15 },
    { side: 400, margin: 60 },
    { side: 180, margin: 36 },
    { side: 0, margin: 15 },
  ])("widens an area $side pixels on its short side by $margin", ({ side, margin }) => {
    expect(roiInflationMargin({ x1: 10, y1: 10, x2: 10 + side, y2: 10 + 2 * side }, 10)).toBe(margin);
  });

  it("never widens by less than the configured lower bound, nor without an area by less than 15", () => {
    expect(roiInflationMargin({ x1: 0, y1: 0, x2: 400, y2: 400 }, 80)).toBe(80);
    expect(roiInflationMargin(null, 10)).toBe(15);
  });

  it("keeps the box of the mapped polygon and widens the polygon about its vertices' mean", () => {
    const area = mapAreaToModel(
      [
        { x: 0, y: 0 },
        { x: 500, y: 0 },
        { x: 500, y: 500 },
        { x: 0, y: 500 },
      ],
      640,
      640,
      10,
    );
    expect(area.bbox).toEqual({ x1: 0, y1: 0, x2: 500, y2: 500 });
    expect(area.marginPx).toBe(60);
    expect(area.inflated).toEqual([
      { x: -42, y: -42 },
      { x: 542, y: -42 },
      { x: 542, y: 542 },
      { x: -42, y: 542 },
    ]);
  });
});
