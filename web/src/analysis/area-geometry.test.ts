import { describe, expect, it } from "vitest";
import { PlayArea, clampCropBox, getAreaBbox, inflatePolygon, loadAreaPolygonFromString, percentile, pointInPolygon } from "./area-geometry";

const square = [
  { x: 0, y: 0 },
  { x: 100, y: 0 },
  { x: 100, y: 100 },
  { x: 0, y: 100 },
];

describe("PlayArea", () => {
  it("learns bounds once minDets and at least ten positions are there", () => {
    for (const { minDets, firstWithBounds } of [
      { minDets: 30, firstWithBounds: 30 },
      { minDets: 5, firstWithBounds: 10 },
    ]) {
      const area = new PlayArea(minDets);
      for (let i = 1; i <= 40; i++) {
        area.add(100 + i, 200);
        expect(area.getBounds() !== null, `minDets ${minDets}, point ${i}`).toBe(i >= firstWithBounds);
      }
    }
  });

  it("bounds are the 1st and 99th percentiles of the last 200 positions widened by 40", () => {
    const area = new PlayArea(10);
    for (let i = 0; i < 10; i++) area.add(i * 10, 500 + i);
    // x: 0..90, 1st percentile 0.9, 99th 89.1; y: 500..509.
    const b = area.getBounds()!;
    expect(b.x1, "clamped at 0").toBe(0);
    expect(b.y1).toBeCloseTo(500.09 - 40, 10);
    expect(b.x2).toBeCloseTo(89.1 + 40, 10);
    expect(b.y2).toBeCloseTo(508.91 + 40, 10);
    expect(area.isOutOfBounds(0, 500)).toBe(false);
    expect(area.isOutOfBounds(area.bounds!.x2, area.bounds!.y2)).toBe(false);
    expect(area.isOutOfBounds(area.bounds!.x2 + 0.01, 500)).toBe(true);
    expect(area.isOutOfBounds(10, area.bounds!.y1 - 0.01)).toBe(true);
    expect(area.bounds!.y2, "the high side is not clamped to 640").toBeGreaterThan(548);

    for (let i = 0; i < 200; i++) area.add(300, 300);
    expect(area.getBounds(), "only the last 200 count").toEqual({ x1: 260, y1: 260, x2: 340, y2: 340 });
    expect(area.positions).toHaveLength(210);
  });

  it("is never out of bounds before it has bounds", () => {
    const area = new PlayArea(30);
    for (let i = 0; i < 29; i++) area.add(10, 10);
    expect(area.isOutOfBounds(600, 600)).toBe(false);
  });
});

describe("percentile", () => {
  it.each([
    { values: [0, 10], p: 1, want: 0.1 },
    { values: [0, 10], p: 99, want: 9.9 },
    { values: [10, 0], p: 50, want: 5 },
    { values: [3], p: 99, want: 3 },
    { values: [0, 10, 20], p: 50, want: 10 },
  ])("$p% of $values is $want", ({ values, p, want }) => {
    expect(percentile(values, p)).toBeCloseTo(want, 12);
  });

  it("leaves its input unsorted", () => {
    const values = [3, 1, 2];
    percentile(values, 50);
    expect(values).toEqual([3, 1, 2]);
  });
});

describe("clampCropBox", () => {
  it.each([
    { name: "a small box grows to 320", box: [0, 0, 100, 100], frame: [1920, 1080], want: [0, 0, 320, 320] },
    { name: "the whole frame shrinks to 931, half up", box: [0, 0, 1920, 1080], frame: [1920, 1080], want: [495, 75, 1426, 1006] },
    { name: "a 300-pixel axis becomes 0-300", box: [100, 20, 150, 90], frame: [300, 1080], want: [0, 0, 300, 320] },
    { name: "a box past the right edge shifts left", box: [1900, 500, 1920, 520], frame: [1920, 1080], want: [1600, 350, 1920, 670] },
    { name: "a side within the limits stays", box: [100, 100, 600, 700], frame: [1920, 1080], want: [100, 100, 600, 700] },
  ])("$name", ({ box, frame, want }) => {
    const [x1, y1, x2, y2] = box;
    expect(clampCropBox({ x1, y1, x2, y2 }, frame[0], frame[1])).toEqual({
      x1: want[0],
      y1: want[1],
      x2: want[2],
      y2: want[3],
    });
  });
});

describe("area polygon helpers", () => {
  it("getAreaBbox is the unrounded extent, none without vertices", () => {
    expect(
      getAreaBbox([
        { x: 1.5, y: 9 },
        { x: -2, y: 3.25 },
      ]),
    ).toEqual({ x1: -2, y1: 3.25, x2: 1.5, y2: 9 });
    expect(getAreaBbox([])).toBeNull();
    expect(getAreaBbox(null)).toBeNull();
    expect(getAreaBbox(undefined)).toBeNull();
  });

  it("inflatePolygon moves each vertex away from the vertices' mean and rounds it", () => {
    expect(inflatePolygon(square, 10)).toEqual([
      { x: -7, y: -7 },
      { x: 107, y: -7 },
      { x: 107, y: 107 },
      { x: -7, y: 107 },
    ]);
    // The mean of a lopsided polygon, not its area centroid: (25, 0) for these four vertices.
    expect(
      inflatePolygon(
        [
          { x: 0, y: 0 },
          { x: 100, y: 0 },
          { x: 0, y: 0.5 },
          { x: 0, y: -0.5 },
        ],
        5,
      )[1],
    ).toEqual({
      x: 105,
      y: 0,
    });
    expect(inflatePolygon(square, 0)).toEqual(square);
    expect(inflatePolygon(square, -3)).toEqual(square);
    expect(inflatePolygon([], 10)).toEqual([]);
    const centred = [
      { x: 5, y: 5 },
      { x: 5.2, y: 5 },
      { x: 4.8, y: 5 },
      { x: 5, y: 5 },
    ];
    expect(inflatePolygon(centred, 1)[0], "a vertex on the centre stays").toEqual({ x: 5, y: 5 });
  });

  it.each([
    { text: "10,20 30,40 50,60", want: null },
    {
      text: "1 2 3 4 5 6 7 8 9",
      want: [
        [1, 2],
        [3, 4],
        [5, 6],
        [7, 8],
      ],
    },
    {
      text: " 1,2,3,4\n5,6\t7,8 ",
      want: [
        [1, 2],
        [3, 4],
        [5, 6],
        [7, 8],
      ],
    },
    {
      text: "1.9 2px 3 4 -5 6 7 +8",
      want: [
        [1, 2],
        [3, 4],
        [-5, 6],
        [7, 8],
      ],
    },
    { text: "1 2 3 4 5 6 7 abc", want: null },
    {
      text: "1 2 3 4 5 6 7 8 x9",
      want: [
        [1, 2],
        [3, 4],
        [5, 6],
        [7, 8],
      ],
    },
    { text: "1 2 3 4 5 6 7 8 x9 10", want: null },
    { text: `1 2 3 4 5 6 7 ${"9".repeat(400)}`, want: null },
    { text: "", want: null },
    { text: "   ", want: null },
    { text: null, want: null },
  ])("loadAreaPolygonFromString($text)", ({ text, want }) => {
    expect(loadAreaPolygonFromString(text)).toEqual(want && want.map(([x, y]) => ({ x, y })));
  });

  it.each([
    { p: [50, 50], inside: true },
    { p: [150, 50], inside: false },
    { p: [50, 0], inside: true, why: "the bottom edge: the edge to its left counts" },
    { p: [50, 100], inside: false, why: "the top edge" },
    { p: [-0.001, 50], inside: false },
    { p: [0, 50], inside: true, why: "the left edge" },
    { p: [100, 50], inside: false, why: "the right edge" },
  ])("pointInPolygon($p) in the square is $inside", ({ p, inside }) => {
    expect(pointInPolygon({ x: p[0], y: p[1] }, square)).toBe(inside);
  });

  it("pointInPolygon is false for fewer than three vertices", () => {
    expect(pointInPolygon({ x: 0, y: 0 }, [])).toBe(false);
    expect(pointInPolygon({ x: 0, y: 0 }, [{ x: -1, y: -1 }])).toBe(false);
  });
});
