import { describe, expect, it } from "vitest";

import { defaultRoi, dragRoi, fitVideo, type RoiHandle } from "@/projects/roi-geometry";

const W = 1920;
const H = 1080;

describe("dragging the play area", () => {
  const centre = { x: 480, y: 270, width: 960, height: 540 };
  it.each<{ what: string; start?: typeof centre; handle: RoiHandle | null; dx: number; dy: number; roi: typeof centre }>([
    { what: "the top-left handle far right stops at the shortest side", handle: "nw", dx: 1000, dy: 0, roi: { x: 1390, y: 270, width: 50, height: 540 } },
    { what: "the bottom-right handle grows", handle: "se", dx: 100, dy: 50, roi: { x: 480, y: 270, width: 1060, height: 590 } },
    { what: "the bottom-right handle past the frame stops at its edge", handle: "se", dx: 2000, dy: 2000, roi: { x: 480, y: 270, width: 1440, height: 810 } },
    { what: "the top-right handle moves the top only", handle: "ne", dx: -100, dy: 100, roi: { x: 480, y: 370, width: 860, height: 440 } },
    { what: "the bottom-left handle shrinks to the shortest side", handle: "sw", dx: 5000, dy: -5000, roi: { x: 1390, y: 270, width: 50, height: 50 } },
    { what: "the body moves", handle: null, dx: -100, dy: 30, roi: { x: 380, y: 300, width: 960, height: 540 } },
    { what: "the body stops at the right and bottom edges", handle: null, dx: 5000, dy: 5000, roi: { x: W - 960, y: H - 540, width: 960, height: 540 } },
    { what: "the body stops at the left and top edges", handle: null, dx: -5000, dy: -5000, roi: { x: 0, y: 0, width: 960, height: 540 } },
  ])("$what", ({ start = centre, handle, dx, dy, roi }) => {
    expect(dragRoi(start, handle, dx, dy, W, H)).toEqual(roi);
  });

  // Past the frame's left or top edge the dragged side stops there; the opposite side stays.
  it.each<{ handle: RoiHandle; dx: number; dy: number; roi: typeof centre }>([
    { handle: "nw", dx: -300, dy: 0, roi: { x: 0, y: 50, width: 300, height: 200 } },
    { handle: "sw", dx: -300, dy: 0, roi: { x: 0, y: 50, width: 300, height: 200 } },
    { handle: "nw", dx: 0, dy: -300, roi: { x: 100, y: 0, width: 200, height: 250 } },
    { handle: "ne", dx: 0, dy: -300, roi: { x: 100, y: 0, width: 200, height: 250 } },
  ])("the $handle handle past the frame keeps the opposite edge ($dx, $dy)", ({ handle, dx, dy, roi }) => {
    const start = { x: 100, y: 50, width: 200, height: 200 };
    const after = dragRoi(start, handle, dx, dy, W, H);
    expect(after).toEqual(roi);
    expect(after.x + after.width).toBe(start.x + start.width);
    expect(after.y + after.height).toBe(start.y + start.height);
  });

  it("lets the frame's edge cut the shortest side", () => {
    expect(dragRoi({ x: 1900, y: 0, width: 20, height: 100 }, "se", -100, 0, W, H)).toEqual({ x: 1900, y: 0, width: 20, height: 100 });
  });

  it("starts from the centre half", () => {
    expect(defaultRoi(W, H)).toEqual({ x: 480, y: 270, width: 960, height: 540 });
  });
});

describe("fitting the video into the editor's box", () => {
  it("letterboxes a wide video in a tall box and pillarboxes it in a wide one", () => {
    expect(fitVideo(960, 1080, W, H)).toEqual({ left: 0, top: 270, width: 960, height: 540, scaleX: 2, scaleY: 2 });
    expect(fitVideo(2000, 540, W, H)).toEqual({ left: 520, top: 0, width: 960, height: 540, scaleX: 2, scaleY: 2 });
  });

  it("has no fit before the sizes are known", () => {
    expect(fitVideo(0, 100, W, H)).toBeNull();
    expect(fitVideo(100, 100, 0, 0)).toBeNull();
  });
});
