import { describe, expect, it } from "vitest";

import { Pinch } from "./pinch";

const fingers = (spread: number) =>
  Object.assign(
    [
      { clientX: 0, clientY: 0 },
      { clientX: spread, clientY: 0 },
    ],
    { length: 2 },
  );

describe("Pinch", () => {
  it("zooms by the ratio of each spread to the one before, from the second on", () => {
    const pinch = new Pinch();
    expect(pinch.move(fingers(100))).toBeNull();
    expect(pinch.move(fingers(150))).toBe(1.5);
    expect(pinch.move(fingers(75))).toBe(0.5);
  });

  it("starts again after fewer than two fingers, and ignores a zero spread", () => {
    const pinch = new Pinch();
    pinch.move(fingers(100));
    pinch.end({ length: 1 });
    expect(pinch.move(fingers(200))).toBeNull();
    expect(pinch.move(fingers(0))).toBeNull();
    expect(pinch.move(fingers(50))).toBeNull();
  });
});
