import { describe, expect, it } from "vitest";
import type { Point } from "@/bridge/types/analysis";
import { caseTable, points } from "@test-support/analysis/case-tables";
import { CANVAS_SCALE, frameGeometry, frameSize, fullFrameGeometry } from "./geometry";
import { MAX_CROP_SIDE, MIN_CROP_SIDE } from "@/analysis/area-geometry";
import { CROP_MIN_USABLE, CROP_PADDING_FACTOR, CROP_PADDING_MIN, cropBoxFor, planPasses } from "./pass-planning";

interface GeometryCases {
  cropConstants: { marginFactor: number; minMargin: number; minSide: number; maxSide: number; minUsable: number };
  frames: {
    width: number;
    height: number;
    scale: number;
    offsetX: number;
    offsetY: number;
    full: { dx: number; dy: number; dw: number; dh: number };
  }[];
  crops: {
    name: string;
    width: number;
    height: number;
    polygon: number[][] | null;
    crop: { x1: number; y1: number; w: number; h: number; dy: number } | null;
  }[];
}

const table = caseTable<GeometryCases>("geometry");

it("crops with the table's constants", () => {
  expect({
    marginFactor: CROP_PADDING_FACTOR,
    minMargin: CROP_PADDING_MIN,
    minSide: MIN_CROP_SIDE,
    maxSide: MAX_CROP_SIDE,
    minUsable: CROP_MIN_USABLE,
  }).toEqual(table.cropConstants);
});

describe("frame geometry", () => {
  it.each(table.frames)("$width x $height", (c) => {
    const fg = frameGeometry({ width: c.width, height: c.height });
    expect(fg).toEqual({ origW: c.width, origH: c.height, scale: c.scale, offsetX: c.offsetX, offsetY: c.offsetY });
    expect(fullFrameGeometry(c.width, c.height)).toEqual({ sx: 0, sy: 0, sw: c.width, sh: c.height, ...c.full });
    // The 640 letterbox is the 512 one scaled by 1.25.
    expect(c.full.dx * CANVAS_SCALE).toBe(fg.offsetX);
    expect(c.full.dy * CANVAS_SCALE).toBe(fg.offsetY);
  });

  it("takes a VideoFrame's display size", () => {
    expect(frameSize({ displayWidth: 1280, displayHeight: 720, width: 1, height: 1 } as never)).toEqual({
      width: 1280,
      height: 720,
    });
    expect(frameSize({ width: 64, height: 36 })).toEqual({ width: 64, height: 36 });
  });
});

describe("planPasses", () => {
  for (const c of table.crops) {
    for (const cropOnlyWithRoi of [false, true]) {
      it(`${c.name}${cropOnlyWithRoi ? " (crop only)" : ""}`, () => {
        const fg = frameGeometry({ width: c.width, height: c.height });
        const plans = planPasses(fg, { areaPolygon: points(c.polygon), cropOnlyWithRoi });
        const full = { pass: "full", geometry: fullFrameGeometry(c.width, c.height) };
        if (!c.crop) {
          expect(plans).toEqual([full]);
          return;
        }
        expect(plans.map((p) => p.pass)).toEqual(cropOnlyWithRoi ? ["crop"] : ["full", "crop"]);
        if (!cropOnlyWithRoi) expect(plans[0]).toEqual(full);
        const crop = plans[plans.length - 1];
        const scale = Math.min(512 / c.crop.w, 512 / c.crop.h);
        expect(crop.crop).toEqual({ geometry: crop.geometry, cropX1: c.crop.x1, cropY1: c.crop.y1, cropScale: scale });
        expect(crop.geometry).toMatchObject({ sx: c.crop.x1, sy: c.crop.y1, sw: c.crop.w, sh: c.crop.h });
        expect(crop.geometry.dy).toBeCloseTo(c.crop.dy, 5);
        expect(crop.geometry.dx).toBeCloseTo((512 - c.crop.w * scale) / 2, 12);
        expect(Math.max(crop.geometry.dw, crop.geometry.dh)).toBeCloseTo(512, 12);
        expect(crop.geometry.sx + crop.geometry.sw).toBeLessThanOrEqual(c.width);
        expect(crop.geometry.sy + crop.geometry.sh).toBeLessThanOrEqual(c.height);
      });
    }
  }

  it("a 200 x 100 area in a 1920 x 1080 frame is magnified 1.6 times", () => {
    const fg = frameGeometry({ width: 1920, height: 1080 });
    const c = table.crops.find((k) => k.name.startsWith("an area of 200 x 100"))!;
    const crop = cropBoxFor(points(c.polygon)!, fg.scale, fg.offsetX, fg.offsetY, 1920, 1080)!;
    expect(crop.cropScale.toFixed(3)).toBe("1.600");
  });

  it("a crop of 320 x 320 fills the model canvas", () => {
    const fg = frameGeometry({ width: 1920, height: 1080 });
    const crop = cropBoxFor(Array(4).fill({ x: 320, y: 320 }), fg.scale, fg.offsetX, fg.offsetY, 1920, 1080)!;
    expect(crop.geometry).toEqual({ sx: 800, sy: 380, sw: 320, sh: 320, dx: 0, dy: 0, dw: 512, dh: 512 });
  });

  it("a polygon with a coordinate that is not a number plans no crop", () => {
    const fg = frameGeometry({ width: 1920, height: 1080 });
    const polygon: Point[] = [
      { x: 100, y: 200 },
      { x: Number.NaN, y: 200 },
      { x: 540, y: 400 },
      { x: 100, y: 400 },
    ];
    expect(planPasses(fg, { areaPolygon: polygon, cropOnlyWithRoi: true }).map((p) => p.pass)).toEqual(["full"]);
  });
});
