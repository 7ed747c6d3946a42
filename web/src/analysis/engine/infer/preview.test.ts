import { describe, expect, it } from "vitest";
import type { Detection } from "@/bridge/types/analysis";
import { type PreviewCanvas, type PreviewContext, PreviewMaker } from "./preview";

/** A 2-D context that writes down what is drawn, with the style in force. */
function recordingCanvas() {
  const ops: string[] = [];
  const ctx = {
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    imageSmoothingEnabled: false,
    fillRect(...a: number[]) {
      ops.push(`fill ${this.fillStyle} ${a.join(",")}`);
    },
    strokeRect(...a: number[]) {
      ops.push(`box ${this.strokeStyle}/${this.lineWidth} ${a.join(",")}`);
    },
    drawImage(_img: unknown, ...a: number[]) {
      ops.push(`image smooth=${this.imageSmoothingEnabled} ${a.join(",")}`);
    },
    beginPath: () => ops.push("begin"),
    moveTo: (x: number, y: number) => ops.push(`move ${x},${y}`),
    lineTo: (x: number, y: number) => ops.push(`line ${x},${y}`),
    closePath: () => ops.push("close"),
    stroke() {
      ops.push(`stroke ${this.strokeStyle}/${this.lineWidth}`);
    },
  };
  let made = 0;
  const canvas: PreviewCanvas = {
    getContext: () => ctx as unknown as PreviewContext,
    convertToBlob: async (o) => {
      ops.push(`encode ${o.type} ${o.quality}`);
      return new Blob(["x"], { type: o.type });
    },
  };
  return {
    ops,
    factory: (size: number) => {
      made += 1;
      ops.push(`canvas ${size}`);
      return canvas;
    },
    made: () => made,
  };
}

const box = (i: number): Detection => ({ cx: i, cy: i, area: 4, conf: 0.9, x1: i, y1: i + 1, x2: i + 2, y2: i + 4, pass: "full" });
const frame = { width: 1280, height: 720 } as unknown as CanvasImageSource & { width: number; height: number };

describe("PreviewMaker", () => {
  it("letterboxes the frame on grey, draws the first five boxes and the area, and encodes a JPEG", async () => {
    const r = recordingCanvas();
    const maker = new PreviewMaker(r.factory);
    const area = [
      { x: 10, y: 20 },
      { x: 30, y: 20 },
      { x: 30, y: 40 },
      { x: 10, y: 40 },
    ];
    const blob = await maker.generatePreview(frame, [0, 1, 2, 3, 4, 5].map(box), area);
    expect(blob?.type).toBe("image/jpeg");
    expect(r.ops).toEqual([
      "canvas 640",
      "fill rgb(114, 114, 114) 0,0,640,640",
      "image smooth=true 0,140,640,360",
      "box #00FF00/2 0,1,2,3",
      "box #00FF00/2 1,2,2,3",
      "box #00FF00/2 2,3,2,3",
      "box #00FF00/2 3,4,2,3",
      "box #00FF00/2 4,5,2,3",
      "begin",
      "move 10,20",
      "line 30,20",
      "line 30,40",
      "line 10,40",
      "close",
      "stroke #FFFF00/2",
      "encode image/jpeg 0.8",
    ]);
  });

  it("draws no area of fewer than four vertices, and reuses its canvas", async () => {
    const r = recordingCanvas();
    const maker = new PreviewMaker(r.factory);
    await maker.generatePreview(
      frame,
      [],
      [
        { x: 1, y: 1 },
        { x: 2, y: 2 },
        { x: 3, y: 1 },
      ],
    );
    await maker.generatePreview({ width: 100, height: 400 } as never, [], null);
    expect(r.made()).toBe(1);
    expect(r.ops.filter((o) => o.startsWith("image") || o.startsWith("stroke") || o.startsWith("box"))).toEqual([
      "image smooth=true 0,140,640,360",
      "image smooth=true 240,0,160,640",
    ]);
  });

  it("makes no preview without a 2-D context", async () => {
    const maker = new PreviewMaker(() => ({ getContext: () => null, convertToBlob: async () => new Blob() }));
    expect(await maker.generatePreview(frame, [box(1)])).toBeUndefined();
    expect(await new PreviewMaker(() => null).generatePreview(frame, [])).toBeUndefined();
  });
});
