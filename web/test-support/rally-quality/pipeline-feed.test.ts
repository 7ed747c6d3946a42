import { describe, it, expect } from "vitest";
import { pointInPolygon } from "@/analysis/area-geometry";
import { mapPlayArea } from "./pipeline-feed";

const square = (size: number) => [
  { x: 0, y: 0 },
  { x: size, y: 0 },
  { x: size, y: size },
  { x: 0, y: size },
];

describe("the harness's play-area mapping", () => {
  it.each([
    { shortSide: 50, margin: 15 },
    { shortSide: 100, margin: 20 },
    { shortSide: 400, margin: 60 },
  ])("inflates an area with a $shortSide px short side by $margin px", ({ shortSide, margin }) => {
    expect(mapPlayArea(square(shortSide), 640, 640).marginPx).toBe(margin);
  });

  it("maps source pixels into the letterbox and moves corners along the diagonals", () => {
    const area = mapPlayArea(
      [
        { x: 240, y: 340 },
        { x: 1040, y: 340 },
        { x: 1040, y: 580 },
        { x: 240, y: 580 },
      ],
      1280,
      720,
    );
    expect(area.box).toEqual({ x1: 120, y1: 310, x2: 520, y2: 430 });
    expect(area.marginPx).toBe(24);
    // 24 px along a 400 x 120 diagonal: 23 px sideways, 7 px up or down.
    expect(area.inflatedBox).toEqual({ x1: 97, y1: 303, x2: 543, y2: 437 });
    expect(mapPlayArea(square(100), 640, 640).inflated[0]).toEqual({ x: -14, y: -14 });
  });

  it.each([
    { point: { x: 50, y: 50 }, inside: true },
    { point: { x: 150, y: 50 }, inside: false },
    { point: { x: 50, y: -1 }, inside: false },
  ])("finds ($point.x, $point.y) inside the square: $inside", ({ point, inside }) => {
    expect(pointInPolygon(point, square(100))).toBe(inside);
  });
});
