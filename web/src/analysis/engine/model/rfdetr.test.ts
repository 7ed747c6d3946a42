import { describe, expect, it } from "vitest";
import { caseTable } from "@test-support/analysis/case-tables";
import { type RawOutput, boxPasses, decodeRfdetr, decodeSessionOutputs, splitSessionOutputs } from "./rfdetr";

interface Expected {
  cx: number;
  cy: number;
  area: number;
  conf?: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

interface RfdetrCases {
  decode: { name: string; width: number; queries: { logits: number[]; box: number[] }[]; detections: Expected[] }[];
  shapes: { name: string; width: number; logits: number; boxes: number; error: string | null }[];
  boxLimits: { w: number; h: number; passes: boolean }[];
}

const table = caseTable<RfdetrCases>("rfdetr");
const thresholds = { conf: 0.5, iou: 0.5, minArea: 15, maxAspectRatio: 1.8 };
const geometry = { modelSize: 512, canvasScale: 1.25 };

function raw(queries: { logits: number[]; box: number[] }[]) {
  return {
    logits: Float32Array.from(queries.flatMap((q) => q.logits)),
    boxes: Float32Array.from(queries.flatMap((q) => q.box)),
  };
}

function expectDetections(got: ReturnType<typeof decodeRfdetr>, want: Expected[]) {
  expect(got.map(({ conf: _conf, ...rest }) => rest)).toEqual(want.map(({ conf: _conf, ...rest }) => rest));
  want.forEach((w, i) => {
    if (w.conf !== undefined) expect(got[i].conf).toBeCloseTo(w.conf, 12);
  });
}

describe("decodeRfdetr", () => {
  it.each(table.decode)("$name", ({ width, queries, detections }) => {
    const { logits, boxes } = raw(queries);
    expectDetections(decodeRfdetr(logits, boxes, width, thresholds, geometry), detections);
  });

  it.each(table.shapes)("output sizes: $name", ({ width, logits, boxes, error }) => {
    const run = () => decodeRfdetr(new Float32Array(logits).fill(-10), new Float32Array(boxes).fill(0.25), width, thresholds, geometry);
    if (error) expect(run).toThrow(error);
    else expect(run()).toEqual([]);
  });

  it.each([1, 0])("a logit width of %i is refused", (width) => {
    expect(() => decodeRfdetr(new Float32Array(300), new Float32Array(1200), width, thresholds, geometry)).toThrow(
      `RF-DETR logits must have at least 2 columns (one class + the trailing no-object column); got width ${width}`,
    );
  });

  it("uses the thresholds it is given", () => {
    const { logits, boxes } = raw([{ logits: [-1, 0], box: [0.5, 0.5, 0.01, 0.01] }]);
    expect(decodeRfdetr(logits, boxes, 2, thresholds, geometry)).toEqual([]);
    const loose = decodeRfdetr(logits, boxes, 2, { conf: 0.2, iou: 0.5, minArea: 1, maxAspectRatio: 2 }, geometry);
    expect(loose.map((d) => [d.cx, d.area])).toEqual([[320, 41]]);
  });
});

describe("box limits", () => {
  it.each(table.boxLimits)("$w x $h passes: $passes", ({ w, h, passes }) => {
    expect(boxPasses(w, h)).toBe(passes);
  });
});

describe("splitSessionOutputs", () => {
  const boxes = new Float32Array(1200);
  const logits = new Float32Array(600);
  const out = (dims: number[], data: Float32Array): RawOutput => ({ dims, data });

  it.each([
    { name: "with the batch axis", dets: [1, 300, 4], labels: [1, 300, 2] },
    { name: "without it", dets: [300, 4], labels: [300, 2] },
  ])("tells the outputs apart by shape, $name", ({ dets, labels }) => {
    const split = splitSessionOutputs({ labels: out(labels, logits), dets: out(dets, boxes) });
    expect(split.boxesData).toBe(boxes);
    expect(split.logitsData).toBe(logits);
    expect(split.logitsWidth).toBe(2);
  });

  it("ignores names and other shapes; the last qualifying output wins", () => {
    const later = new Float32Array(300 * 3);
    const split = splitSessionOutputs({
      boxes: out([1, 300, 2], logits),
      scores: out([2, 300, 4], new Float32Array(2400)),
      flat: out([1200], boxes),
      a: out([1, 300, 4], boxes),
      b: out([1, 300, 3], later),
    });
    expect(split.boxesData).toBe(boxes);
    expect(split.logitsData).toBe(later);
    expect(split.logitsWidth).toBe(3);
  });

  it.each<{ name: string; outputs: Record<string, RawOutput> }>([
    { name: "no logits", outputs: { dets: out([1, 300, 4], boxes) } },
    { name: "no boxes", outputs: { labels: out([1, 300, 2], logits) } },
    { name: "a batch of two", outputs: { dets: out([2, 300, 4], boxes), labels: out([2, 300, 2], logits) } },
  ])("fails with $name", ({ outputs }) => {
    expect(() => splitSessionOutputs(outputs)).toThrow(
      "Unexpected model outputs: expected logits [numQueries, W] and boxes [numQueries, 4] (optionally with a leading batch-1 axis)",
    );
  });

  it("decodeSessionOutputs uses the worker's constants", () => {
    const { logits: l, boxes: b } = raw(table.decode[0].queries);
    const detections = decodeSessionOutputs({ dets: out([1, 3, 4], b), labels: out([1, 3, 2], l) });
    expectDetections(detections, table.decode[0].detections);
  });
});
