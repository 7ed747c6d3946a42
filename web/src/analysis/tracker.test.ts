import { describe, it, expect } from "vitest";
import { BallTracker, type BallTrackerConfig, type TrackedFrame, type TrackerDetection } from "./tracker";

const FPS = 15;
const CONFIG: BallTrackerConfig = {
  targetFps: FPS,
  moveThreshold: 3,
  bridgeWindowSec: 1.5,
  stopWindowSec: 0.5,
  staticMaxSec: 1.5,
  maxBallSpeed: 600,
};

const det = (cx: number, cy: number, conf = 0.8): TrackerDetection => ({ cx, cy, conf });
const at = (frame: number) => frame / FPS;

/** Feeds one detection list per frame, from `first`, and answers each frame's answer and state. */
function feed(tracker: BallTracker, frames: TrackerDetection[][], first = 0) {
  return frames.map((detections, i) => {
    const answer = tracker.update(detections, first + i, at(first + i));
    return { answer, state: tracker.state };
  });
}

/** A tracker whose ball was promoted at frame 2 at (x0 + 2 step, y), moving `step` px per frame in x. */
function promoted({ x0 = 100, step = 10, y = 300 } = {}): BallTracker {
  const tracker = new BallTracker(CONFIG);
  const [, , third] = feed(tracker, [[det(x0, y)], [det(x0 + step, y)], [det(x0 + 2 * step, y)]]);
  expect(third?.answer.hasBall).toBe(true);
  return tracker;
}

const ballFrames = (answers: { answer: TrackedFrame }[], first: number) => answers.flatMap(({ answer }, i) => (answer.hasBall ? [first + i] : []));

describe("BallTracker derived values", () => {
  it.each([
    { config: CONFIG, spf: 1 / 15, tolerance: 6, gate: 40, pending: 120 },
    { config: { ...CONFIG, moveThreshold: 1 }, spf: 1 / 15, tolerance: 4, gate: 40, pending: 120 },
    { config: { ...CONFIG, maxBallSpeed: 30 }, spf: 1 / 15, tolerance: 6, gate: 6, pending: 18 },
    { config: { ...CONFIG, targetFps: 30 }, spf: 1 / 30, tolerance: 6, gate: 20, pending: 60 },
  ])("tolerance $tolerance, gate $gate, pending gate $pending", ({ config, spf, tolerance, gate, pending }) => {
    const tracker = new BallTracker(config);
    expect(tracker.secondsPerFrame).toBeCloseTo(spf, 12);
    expect(tracker.staticTolerance).toBe(tolerance);
    expect(tracker.associationGate).toBeCloseTo(gate, 9);
    expect(tracker.pendingGate).toBeCloseTo(pending, 9);
  });
});

describe("BallTracker promotion and prediction", () => {
  it("promotes on the third moving sighting and then predicts with damping after a miss", () => {
    const tracker = new BallTracker(CONFIG);
    const out = feed(tracker, [[det(100, 300, 0.7)], [det(110, 300, 0.8)], [det(120, 300, 0.9)], [], []]);
    expect(out.map((o) => o.answer.hasBall)).toEqual([false, false, true, true, true]);
    expect(out.map((o) => o.state)).toEqual(["PENDING", "PENDING", "ACTIVE", "ACTIVE", "ACTIVE"]);

    const [, , third, fourth, fifth] = out.map((o) => o.answer);
    expect(third).toMatchObject({ frameIdx: 2, hasBall: true, conf: 0.9, predicted: false });
    expect(third?.pos?.x).toBeCloseTo(120, 9);
    expect(third?.timestamp).toBeCloseTo(at(2), 12);

    expect(fourth).toMatchObject({ hasBall: true, conf: 0, predicted: true });
    expect(fourth?.pos?.x).toBeCloseTo(130, 6);
    expect(fourth?.pos?.y).toBeCloseTo(300, 6);
    expect(fifth?.pos?.x).toBeCloseTo(139, 6);
    expect(tracker.vx).toBeCloseTo(9, 6);
  });

  it("answers nothing on a first detection, and stays DEAD without detections", () => {
    const tracker = new BallTracker(CONFIG);
    const out = feed(tracker, [[], [], [det(50, 50)]]);
    expect(out.map((o) => [o.answer, o.state])).toEqual([
      [{ frameIdx: 0, timestamp: 0, hasBall: false, pos: null, conf: 0, predicted: false }, "DEAD"],
      [{ frameIdx: 1, timestamp: at(1), hasBall: false, pos: null, conf: 0, predicted: false }, "DEAD"],
      [{ frameIdx: 2, timestamp: at(2), hasBall: false, pos: null, conf: 0, predicted: false }, "PENDING"],
    ]);
  });

  it("needs two consecutive moving steps: a slow step resets the count", () => {
    const tracker = new BallTracker(CONFIG);
    const out = feed(tracker, [[det(100, 300)], [det(110, 300)], [det(112, 300)], [det(122, 300)], [det(132, 300)]]);
    expect(ballFrames(out, 0)).toEqual([4]);
    expect(out[2]?.state).toBe("PENDING");
  });
});

describe("BallTracker static spots", () => {
  it("never follows a still detection: PENDING 0-6, DEAD 7-29, then the cycle again from 30", () => {
    const tracker = new BallTracker(CONFIG);
    const out = feed(
      tracker,
      Array.from({ length: 40 }, () => [det(200, 300)]),
    );
    expect(ballFrames(out, 0)).toEqual([]);
    const runs = (state: string, n: number) => Array.from({ length: n }, () => state);
    expect(out.map((o) => o.state)).toEqual([...runs("PENDING", 7), ...runs("DEAD", 23), ...runs("PENDING", 7), ...runs("DEAD", 3)]);
  });

  it("drops a confirmed spot when its time is reached", () => {
    // At 4 frames per second the times are exact: confirmed at 1.75 s until 3.25 s, frame 13.
    const tracker = new BallTracker({ ...CONFIG, targetFps: 4 });
    const states = Array.from({ length: 14 }, (_, i) => {
      tracker.update([det(200, 300)], i, i / 4);
      return tracker.state;
    });
    expect(states.slice(7)).toEqual(["DEAD", "DEAD", "DEAD", "DEAD", "DEAD", "DEAD", "PENDING"]);
  });

  it("skips a confirmed spot's detection even when it has the higher confidence", () => {
    const tracker = new BallTracker(CONFIG);
    feed(
      tracker,
      Array.from({ length: 8 }, () => [det(200, 300)]),
    );
    expect(tracker.staticSpots[0]?.confirmedUntil).toBeCloseTo(at(7) + 1.5, 9);
    // The confirmed spot's detection has the higher confidence but is skipped.
    feed(tracker, [[det(203, 302, 0.99), det(400, 300, 0.5)]], 8);
    expect(tracker.state).toBe("PENDING");
    expect(tracker.candidate?.history).toEqual([{ x: 400, y: 300, t: at(8) }]);
  });

  it("keeps the spots through DEAD and ACTIVE, and extends a confirmed spot only while ACTIVE", () => {
    const tracker = new BallTracker(CONFIG);
    feed(
      tracker,
      Array.from({ length: 8 }, () => [det(500, 500)]),
    );
    const confirmed = tracker.staticSpots[0];
    expect(tracker.state).toBe("DEAD");
    feed(
      tracker,
      [
        [det(500, 500), det(100, 300)],
        [det(500, 500), det(110, 300)],
      ],
      8,
    );
    expect(confirmed?.confirmedUntil).toBeCloseTo(at(7) + 1.5, 9);
    const out = feed(
      tracker,
      [
        [det(500, 500), det(120, 300)],
        [det(500, 500), det(130, 300)],
      ],
      10,
    );
    expect(ballFrames(out, 10)).toEqual([10, 11]);
    expect(tracker.staticSpots[0]).toBe(confirmed);
    expect(confirmed?.confirmedUntil).toBeCloseTo(at(11) + 1.5, 9);
    expect(confirmed?.lastSeenTime).toBeCloseTo(at(11), 12);
    expect(confirmed?.seen).toBe(8);
  });

  it("evicts the oldest of 32 spots, confirmed or not, for the 33rd", () => {
    const tracker = new BallTracker(CONFIG);
    feed(
      tracker,
      Array.from({ length: 8 }, () => [det(600, 600)]),
    );
    expect(tracker.staticSpots).toHaveLength(1);
    expect(tracker.staticSpots[0]?.confirmedUntil).not.toBeNull();
    feed(tracker, [[det(100, 300)], [det(110, 300)], [det(120, 300)]], 8);
    expect(tracker.state).toBe("ACTIVE");
    // The ball's candidate points (100, 110, 120) were fed; 28 far detections fill the list to 32.
    const far = (i: number) => det(20 * i, 20);
    feed(tracker, [[det(130, 300), ...Array.from({ length: 28 }, (_, i) => far(i))]], 11);
    expect(tracker.staticSpots).toHaveLength(32);
    expect(tracker.staticSpots[0]).toMatchObject({ x: 600, y: 600 });
    feed(tracker, [[det(140, 300), far(28)]], 12);
    expect(tracker.staticSpots).toHaveLength(32);
    expect(tracker.staticSpots[0]).toMatchObject({ x: 100, y: 300 });
    expect(tracker.staticSpots[31]).toMatchObject({ x: far(28).cx, y: far(28).cy, seen: 1 });
  });
});

describe("BallTracker bridge and stop windows", () => {
  it("bridges 22 missed frames and ends the track on the 23rd", () => {
    const tracker = promoted();
    const out = feed(
      tracker,
      Array.from({ length: 24 }, () => []),
      3,
    );
    expect(ballFrames(out, 3)).toEqual(Array.from({ length: 22 }, (_, i) => 3 + i));
    expect(out.every((o, i) => i >= 22 || o.answer.predicted)).toBe(true);
    expect(out[22]?.state).toBe("DEAD");
    expect(out[22]?.answer.hasBall).toBe(false);
  });

  it("falls back to PENDING at the position on the 8th slow measured frame", () => {
    const tracker = promoted();
    const out = feed(
      tracker,
      Array.from({ length: 8 }, (_, i) => [det(121 + i, 300)]),
      3,
    );
    expect(ballFrames(out, 3)).toEqual([3, 4, 5, 6, 7, 8, 9]);
    expect(out[7]?.state).toBe("PENDING");
    expect(out[7]?.answer.hasBall).toBe(false);
    expect(tracker.candidate?.history).toEqual([{ x: 128, y: 300, t: at(10) }]);
    expect([tracker.lastTime, tracker.lastMeasuredPos, tracker.lastMeasuredTime]).toEqual([null, null, null]);
  });

  it("resets the slow count on a predicted frame", () => {
    const tracker = promoted();
    const frames = [...Array.from({ length: 7 }, (_, i) => [det(121 + i, 300)]), [], [det(129, 300)]];
    const out = feed(tracker, frames, 3);
    expect(out.every((o) => o.answer.hasBall)).toBe(true);
    expect(tracker.stoppedFrames).toBe(1);
  });

  it("advances the prediction at most 5 periods over a 10 s jump and counts it as one missed frame", () => {
    const tracker = promoted();
    const answer = tracker.update([], 3, at(2) + 10);
    expect(answer).toMatchObject({ hasBall: true, predicted: true });
    expect(answer.pos?.x).toBeCloseTo(120 + 5 * 10, 6);
    expect(tracker.missingFrames).toBe(1);
  });
});

describe("BallTracker gates and choices", () => {
  it.each([
    { name: "120 px away is associated", next: det(100, 420), history: 2 },
    { name: "121 px away starts a new candidate", next: det(100, 421), history: 1 },
  ])("PENDING: $name", ({ next, history }) => {
    const tracker = new BallTracker(CONFIG);
    feed(tracker, [[det(100, 300)], [next]]);
    expect(tracker.state).toBe("PENDING");
    expect(tracker.candidate?.history).toHaveLength(history);
    expect(tracker.candidate?.history.at(-1)).toMatchObject({ x: next.cx, y: next.cy });
    // Only an associated detection is fed to the spots.
    expect(tracker.staticSpots).toHaveLength(history);
  });

  it.each([
    { name: "equal confidence: the first", detections: [det(100, 300, 0.5), det(300, 300, 0.5)], x: 100 },
    { name: "higher confidence: the later", detections: [det(100, 300, 0.5), det(300, 300, 0.6)], x: 300 },
  ])("DEAD picks the best detection by $name", ({ detections, x }) => {
    const tracker = new BallTracker(CONFIG);
    feed(tracker, [detections]);
    expect(tracker.candidate?.history[0]?.x).toBe(x);
    expect(tracker.staticSpots.map((s) => s.x)).toEqual([x]);
  });

  it.each([
    {
      name: "equal distances: the first is chosen and the second fed",
      detections: [det(130, 310), det(130, 290)],
      chosen: { x: 130, y: 310 },
      fed: [{ x: 130, y: 290 }],
    },
    {
      name: "a closer later one displaces the first, which is not fed",
      detections: [det(130, 320), det(131, 300)],
      chosen: { x: 131, y: 300 },
      fed: [],
    },
    {
      name: "one beyond the 40 px gate is fed",
      detections: [det(171, 300), det(129, 300)],
      chosen: { x: 129, y: 300 },
      fed: [{ x: 171, y: 300 }],
    },
  ])("ACTIVE: $name", ({ detections, chosen, fed }) => {
    const tracker = promoted();
    const spotsBefore = tracker.staticSpots.length;
    const answer = tracker.update(detections, 3, at(3));
    expect(answer).toMatchObject({ hasBall: true, predicted: false, pos: chosen });
    expect(tracker.staticSpots.slice(spotsBefore).map(({ x, y }) => ({ x, y }))).toEqual(fed);
  });

  it("blends the measured velocity half and half with the old one", () => {
    const tracker = promoted();
    tracker.update([det(126, 304)], 3, at(3));
    expect(tracker.vx).toBeCloseTo(0.5 * 10 + 0.5 * 6, 6);
    expect(tracker.vy).toBeCloseTo(0.5 * 0 + 0.5 * 4, 6);
  });
});

describe("BallTracker bounds", () => {
  const area = { x1: 50, y1: 250, x2: 200, y2: 350 };
  const inflated = { x1: 40, y1: 240, x2: 210, y2: 360 };

  it.each([
    { name: "measured inside the area box", area, inflated, next: [det(130, 265)], state: "ACTIVE", ball: true },
    { name: "measured outside the area box", area, inflated, next: [det(130, 245)], state: "DEAD", ball: false },
    { name: "measured on the area box's edge", area, inflated, next: [det(130, 250)], state: "ACTIVE", ball: true },
    { name: "without bounds", area: null, inflated: null, next: [det(130, 245)], state: "ACTIVE", ball: true },
  ])("$name", ({ area, inflated, next, state, ball }) => {
    const tracker = promoted({ y: 260 });
    tracker.areaBounds = area;
    tracker.predictionBounds = inflated;
    const answer = tracker.update(next, 3, at(3));
    expect(tracker.state).toBe(state);
    expect(answer.hasBall).toBe(ball);
  });

  it("tests predicted positions against the prediction box only", () => {
    const tracker = promoted({ x0: 90, step: 30 });
    tracker.areaBounds = area;
    tracker.predictionBounds = inflated;
    // Predictions at 180, then 207 (outside the area box, inside the prediction box), then 231.3.
    const out = feed(tracker, [[], [], []], 3);
    expect(out.map((o) => o.answer.pos?.x ?? null)).toEqual([expect.closeTo(180, 6), expect.closeTo(207, 6), null]);
    expect(out.map((o) => o.state)).toEqual(["ACTIVE", "ACTIVE", "DEAD"]);
  });

  it("lets an unbounded prediction drift out of the frame until the bridge window ends", () => {
    const tracker = new BallTracker(CONFIG);
    feed(tracker, [[det(560, 300)], [det(590, 300)], [det(620, 300)]]);
    const out = feed(
      tracker,
      Array.from({ length: 23 }, () => []),
      3,
    );
    expect(ballFrames(out, 3)).toHaveLength(22);
    expect(out[21]?.answer.pos?.x).toBeGreaterThan(640);
  });
});
