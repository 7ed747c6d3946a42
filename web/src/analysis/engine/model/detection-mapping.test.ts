import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import { caseTable, points } from "@test-support/analysis/case-tables";
import { convertCropToModelCoords, mergeDetections } from "./detection-mapping";
import { frameGeometry } from "./geometry";
import { planPasses } from "./pass-planning";

type Box = Omit<Detection, "pass">;

interface MappingCases {
  cropMapping: { name: string; width: number; height: number; polygon: number[][]; detection: Box; mapped: Box | null }[];
}

describe("convertCropToModelCoords", () => {
  it.each(caseTable<MappingCases>("geometry").cropMapping)("$name", (c) => {
    const fg = frameGeometry({ width: c.width, height: c.height });
    const [plan] = planPasses(fg, { areaPolygon: points(c.polygon), cropOnlyWithRoi: true });
    expect(plan.pass).toBe("crop");
    expect(convertCropToModelCoords(c.detection, plan.crop!, fg)).toEqual(c.mapped && { ...c.mapped, pass: "crop" });
  });
});

describe("mergeDetections", () => {
  const det = (conf: number, cx: number, pass: Detection["pass"]): Detection => ({
    cx,
    cy: 0,
    area: 100,
    conf,
    x1: 0,
    y1: 0,
    x2: 0,
    y2: 0,
    pass,
  });

  it("concatenates in plan order and sorts by confidence, keeping both copies of one ball", () => {
    const full = [det(0.9, 1, "full"), det(0.6, 2, "full")];
    const crop = [det(0.9, 3, "crop"), det(0.7, 4, "crop")];
    expect(mergeDetections([full, crop]).map((d) => d.cx)).toEqual([1, 3, 4, 2]);
    expect(mergeDetections([crop]).map((d) => d.cx)).toEqual([3, 4]);
    expect(mergeDetections([])).toEqual([]);
    expect(
      full.map((d) => d.cx),
      "its inputs stay as they were",
    ).toEqual([1, 2]);
  });
});
