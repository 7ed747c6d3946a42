import { describe, expect, it } from "vitest";
import { frameGeometry } from "../model/geometry";
import { planPasses } from "../model/pass-planning";
import type { RawOutput } from "../model/rfdetr";
import { runPass } from "./run-pass";

/** Session outputs of one query per box (cx, cy, w, h on the 512 canvas) with logit 3. */
function outputs(boxes: number[][]): Record<string, RawOutput> {
  return {
    dets: { dims: [1, boxes.length, 4], data: Float32Array.from(boxes.flat()) },
    labels: { dims: [1, boxes.length, 2], data: Float32Array.from(boxes.flatMap(() => [3, 0])) },
  };
}

describe("runPass", () => {
  const fg = frameGeometry({ width: 1920, height: 1080 });
  const area = [
    { x: 300, y: 290 },
    { x: 366.6666666666667, y: 290 },
    { x: 366.6666666666667, y: 323.3333333333333 },
    { x: 300, y: 323.3333333333333 },
  ];
  const [full, crop] = planPasses(fg, { areaPolygon: area, cropOnlyWithRoi: false });

  it("times the run and the decoding, and tags full-pass detections", async () => {
    const times = [10, 25, 27.5];
    const seen: unknown[] = [];
    const session = {
      async runSession(input?: string) {
        seen.push(input);
        return outputs([[0.5, 0.5, 0.03125, 0.03125]]);
      },
    };
    const result = await runPass(session, full, fg, "tensor", () => times.shift()!);
    expect(seen).toEqual(["tensor"]);
    expect(result.run).toBe(15);
    expect(result.dec).toBe(2.5);
    expect(result.detections).toEqual([{ cx: 320, cy: 320, area: 400, conf: expect.closeTo(0.9526, 4), x1: 310, y1: 310, x2: 330, y2: 330, pass: "full" }]);
  });

  it("maps crop-pass detections into the frame's letterbox and drops those the filters refuse", async () => {
    // A 40 x 40 ball on the crop canvas at its centre: frame pixel (1000, 500), canvas (333, 307).
    // A 4 x 4 box shrinks below the smallest area once mapped.
    const session = {
      runSession: async () =>
        outputs([
          [0.5, 0.5, 1 / 16, 1 / 16],
          [0.2, 0.2, 1 / 160, 1 / 160],
        ]),
    };
    const { detections } = await runPass(session, crop, fg);
    expect(detections).toEqual([{ cx: 333, cy: 307, area: 44, conf: expect.closeTo(0.9526, 4), x1: 330, y1: 303, x2: 337, y2: 310, pass: "crop" }]);
  });

  it("passes on output errors", async () => {
    const session = { runSession: async () => ({ only: { dims: [1, 300, 4], data: new Float32Array(1200) } }) };
    await expect(runPass(session, full, fg)).rejects.toThrow(/^Unexpected model outputs/);
  });
});
