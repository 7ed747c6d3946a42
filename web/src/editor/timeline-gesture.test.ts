import { describe, expect, it } from "vitest";
import { TimelineGesture, type GestureCallbacks, type GesturePress } from "./timeline-gesture";
import type { Interval } from "./interval-list";

const iv = (start: number, end: number): Interval => ({ start, end });
const PPS = 10;

/** A timeline of 20 s at 10 px/s whose callbacks record what they were told and commit lists. */
function setup(selected: number[] = []) {
  let intervals = [iv(1, 3), iv(5, 6), iv(8, 9.5)];
  const calls: string[] = [];
  const callbacks: GestureCallbacks = {
    onChangeTime: (t) => calls.push(`seek ${+t.toFixed(3)}`),
    onChangeIntervals: (list) => {
      intervals = list;
      calls.push(`commit ${list.map((i) => `${+i.start.toFixed(3)}-${+i.end.toFixed(3)}`).join(",")}`);
    },
    onPausePlayback: () => calls.push("pause"),
    onBeginEditGesture: () => calls.push("begin"),
    onEndEditGesture: () => calls.push("end"),
    onToggleIntervalSelection: (index, additive) => calls.push(`toggle ${index}${additive ? " additive" : ""}`),
    onClearIntervalSelection: () => calls.push("clear"),
  };
  const env = { intervals: () => intervals, pps: () => PPS, duration: () => 20, isSelected: (i: number) => selected.includes(i) };
  const press = (p: Partial<GesturePress> & Pick<GesturePress, "kind" | "x">) => new TimelineGesture({ index: -1, touchLike: false, ...p }, env, callbacks);
  return { press, calls };
}

describe("TimelineGesture", () => {
  it("a 7 px drag on an interval is a click: seek to the pressed point and toggle", () => {
    const { press, calls } = setup();
    const g = press({ kind: "interval", index: 1, x: 55 });
    g.move(62);
    g.release(false);
    expect(calls).toEqual(["begin", "end", "seek 5.5", "toggle 1"]);
  });

  it("Ctrl or Cmd makes the click additive; a touch-like pointer always is", () => {
    const mouse = setup();
    mouse.press({ kind: "interval", index: 0, x: 20 }).release(true);
    expect(mouse.calls).toContain("toggle 0 additive");
    const pen = setup([0]);
    pen.press({ kind: "interval", index: 0, x: 20, touchLike: true }).release(false);
    expect(pen.calls).toContain("toggle 0 additive");
  });

  it("moves an interval by whole drags, one edit gesture, playhead left alone", () => {
    const { press, calls } = setup();
    const g = press({ kind: "interval", index: 1, x: 55 });
    g.move(63); // 8 px: a drag
    g.move(100); // onto the next interval: flush against it
    g.release(false);
    expect(calls).toEqual(["begin", "commit 1-3,5.8-6.8,8-9.5", "commit 1-3,7-8,8-9.5", "end"]);
  });

  it("refuses a move past 0, keeping the last accepted position", () => {
    const { press, calls } = setup();
    const g = press({ kind: "interval", index: 0, x: 20 });
    g.move(10);
    g.move(-5);
    g.release(false);
    expect(calls).toEqual(["begin", "commit 0-2,5-6,8-9.5", "end"]);
  });

  it("a resize pauses, moves the edge with the playhead and stops 0.1 s before the end", () => {
    const { press, calls } = setup();
    const g = press({ kind: "resize-start", index: 1, x: 50 });
    g.move(40);
    g.move(90);
    g.release(false);
    expect(calls).toEqual(["begin", "pause", "seek 4", "commit 1-3,4-6,8-9.5", "seek 5.9", "commit 1-3,5.9-6,8-9.5", "end"]);
  });

  it("a resize-end drag stops at the next start and at the duration", () => {
    const { press, calls } = setup();
    const g = press({ kind: "resize-end", index: 2, x: 95 });
    g.move(400);
    g.cancel();
    g.release(false);
    expect(calls).toEqual(["begin", "pause", "seek 20", "commit 1-3,5-6,8-20", "end"]);
  });

  it("scrubbing seeks with the pointer, clamped to the video", () => {
    const { press, calls } = setup();
    const g = press({ kind: "scrubber", x: 40 });
    g.move(48);
    g.move(-30);
    g.move(250);
    g.release(false);
    expect(calls).toEqual(["seek 4.8", "seek 0", "seek 20"]);
  });

  it("a mouse press on the background clears the selection at once, then a click seeks", () => {
    const { press, calls } = setup([1]);
    const g = press({ kind: "track", x: 71 });
    expect(calls).toEqual(["clear"]);
    g.release(false);
    expect(calls).toEqual(["clear", "seek 7.1"]);
  });

  it("a touch drag on the background or an unselected interval only pans", () => {
    for (const kind of ["track", "interval"] as const) {
      const { press, calls } = setup();
      const g = press({ kind, index: kind === "interval" ? 1 : -1, x: 55, touchLike: true });
      g.move(120);
      g.move(10);
      g.release(false);
      expect(calls).toEqual([]);
    }
  });

  it("a touch tap on the background seeks and clears; on an interval it adds it", () => {
    const track = setup([0]);
    track.press({ kind: "track", x: 40, touchLike: true }).release(false);
    expect(track.calls).toEqual(["seek 4", "clear"]);
    const box = setup([0]);
    box.press({ kind: "interval", index: 1, x: 52, touchLike: true }).release(false);
    expect(box.calls).toEqual(["seek 5.2", "toggle 1 additive"]);
  });

  it("a touch drag on a selected interval moves it", () => {
    const { press, calls } = setup([1]);
    const g = press({ kind: "interval", index: 1, x: 55, touchLike: true });
    g.move(65);
    g.release(false);
    expect(calls).toEqual(["begin", "commit 1-3,6-7,8-9.5", "end"]);
  });
});
