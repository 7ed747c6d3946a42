import { describe, expect, it } from "vitest";

import { ScrubLoop } from "./touch-scrub";

/** A strip whose offset the test moves, with frames and a clock run by hand. */
function setup(edges: number[] = [1, 2, 3]) {
  const state = { offset: 0, now: 0, seeks: [] as number[], ticks: 0, ended: 0 };
  let queued: (() => void) | null = null;
  const loop = new ScrubLoop(
    {
      readOffset: () => state.offset,
      pps: () => 10,
      duration: () => 8,
      edges: () => edges,
      seek: (t) => state.seeks.push(t),
      tick: () => state.ticks++,
      now: () => state.now,
      ended: () => state.ended++,
    },
    {
      request: (run) => {
        queued = run;
        return 1;
      },
      cancel: () => {
        queued = null;
      },
    },
  );
  const frame = (offset = state.offset, ms = 16) => {
    state.offset = offset;
    state.now += ms;
    const run = queued;
    queued = null;
    run?.();
  };
  return { state, loop, frame, running: () => queued !== null };
}

describe("the scrub loop", () => {
  it("seeks only when the offset moved, to the time under the centre", () => {
    const { state, loop, frame } = setup();
    loop.fingerDown = true;
    loop.start(0);
    frame(5);
    frame(5);
    frame(12);
    frame(-20);
    frame(200);
    expect(state.seeks).toEqual([0.5, 1.2, 0, 8]);
  });

  it("keeps seeking after the finger lifts until 8 still frames", () => {
    const { state, loop, frame, running } = setup();
    loop.fingerDown = true;
    loop.start(0);
    frame(5);
    loop.fingerDown = false;
    frame(8);
    for (let i = 0; i < 7; i++) frame();
    expect(running()).toBe(true);
    frame(9);
    for (let i = 0; i < 7; i++) frame();
    expect(loop.active).toBe(true);
    frame();
    expect(loop.active).toBe(false);
    expect(running()).toBe(false);
    expect(state.ended).toBe(1);
    expect(state.seeks).toEqual([0.5, 0.8, 0.9]);
  });

  it("still frames with the finger down do not end it", () => {
    const { loop, frame } = setup();
    loop.fingerDown = true;
    loop.start(0);
    for (let i = 0; i < 20; i++) frame();
    expect(loop.active).toBe(true);
  });

  it("ticks when an edge is crossed, at most once per 40 ms", () => {
    const { state, loop, frame } = setup([1, 1.5, 2, 3]);
    loop.fingerDown = true;
    loop.start(0);
    frame(11, 16); // crosses 1
    frame(16, 16); // crosses 1.5, 16 ms later: no tick
    frame(21, 30); // crosses 2, 46 ms after the tick
    frame(25, 50); // no edge
    frame(30, 50); // onto 3
    frame(31, 50); // from 3 on: 3 is not counted again
    expect(state.ticks).toBe(3);
  });

  it("a second start while running changes nothing; stop ends it at once", () => {
    const { loop, frame, running } = setup();
    loop.start(0);
    loop.start(5);
    frame(40);
    loop.stop();
    expect(running()).toBe(false);
    expect(loop.active).toBe(false);
  });
});
