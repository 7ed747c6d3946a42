// Seeded synthetic table-tennis matches seen from the side: the true rallies (serve to last
// bounce) and what a detector would report for every sampled frame, in letterbox space.
import type { Detection, Point } from "@/bridge/types/analysis";
import type { VideoInterval } from "@/bridge/types/store";
import { mapPlayArea, type FeedFrame, type FeedArea } from "./pipeline-feed";
import { seededRandom, type Random } from "./prng";

export interface DetectorModel {
  /** Probability that a visible ball is not detected in a frame. */
  missRate: number;
  /** Standard deviation of the detected position of a moving ball, pixels. */
  jitterPx: number;
  /** The same for still things (a logo, a ball at rest), whose pixels barely change. */
  stillJitterPx: number;
  /** Half the range in which a still thing's confidence varies from frame to frame. */
  stillConfSpread: number;
  /** Still false detections inside the play area (a logo), reported every frame. */
  fixedFalseSpots: number;
  /** Probability per frame of one false detection anywhere in the picture. */
  sporadicFalseRate: number;
  /** A second ball in play outside the play area (a neighbouring table). */
  secondBall: boolean;
  /** Probability that a detected ball is reported by both the full and the crop pass. */
  duplicateRate: number;
}

export interface MatchScript {
  rallies: number;
  /** Rally lengths (serve to last bounce) are drawn from this range, seconds. */
  rallySec: [number, number];
  /** "inside": arcs stay inside the area's box; otherwise the apex rises this far above its top. */
  apex: "inside" | { aboveAreaPx: number };
  /** Probability that the ball lies still on the table between two rallies. */
  restRate: number;
  /** The server handles the ball slowly just before serving. */
  handling: boolean;
}

export interface SimulatedMatch {
  video: { width: number; height: number };
  /** The play area in source-video pixels: top-left, top-right, bottom-right, bottom-left. */
  areaPolygon: Point[];
  area: FeedArea;
  truth: VideoInterval[];
  frames: FeedFrame[];
}

const FPS = 15;
const VIDEO = { width: 1280, height: 720 };
/** A wide, short table area: 400 x 120 letterbox pixels. */
const AREA_SOURCE = { x1: 240, y1: 340, x2: 1040, y2: 580 };
const PICTURE = { x1: 0, y1: 140, x2: 640, y2: 500 };

/** Where the ball is at a time, or null when it cannot be seen. */
interface PathPiece {
  start: number;
  end: number;
  at: (t: number) => Point | null;
  /** The confidence of a ball lying still; a moving ball's varies freely. */
  stillConf?: number;
}

interface Flight {
  x0: number;
  x1: number;
  /** Image rows of the table surface under the ball at the start and at the end. */
  row0: number;
  row1: number;
  /** Heights above the table: at the strike, at the apex, at the receiver's hit. */
  h0: number;
  apex: number;
  h1: number;
  /** Fraction of the flight at which the ball bounces. */
  bounceAt: number;
  duration: number;
}

/** Height above the table at fraction s: one arc down to the bounce, then up to the receiver. */
function flightHeight(f: Flight, s: number): number {
  if (s <= f.bounceAt) {
    const r = Math.sqrt(Math.max(0, f.apex - f.h0) / f.apex);
    const peak = (r * f.bounceAt) / (1 + r);
    const k = f.apex / (f.bounceAt - peak) ** 2;
    return f.apex - k * (s - peak) ** 2;
  }
  const u = (1 - s) / (1 - f.bounceAt);
  return f.h1 * (1 - u * u);
}

function flightPiece(f: Flight, start: number, untilS: number): PathPiece {
  return {
    start,
    end: start + untilS * f.duration,
    at: (t) => {
      const s = (t - start) / f.duration;
      const row = f.row0 + (f.row1 - f.row0) * Math.min(s, 1);
      return { x: f.x0 + (f.x1 - f.x0) * s, y: row - flightHeight(f, s) };
    },
  };
}

class MatchBuilder {
  readonly pieces: PathPiece[] = [];
  readonly truth: VideoInterval[] = [];
  time = 2;

  constructor(
    private readonly rng: Random,
    private readonly box: { x1: number; y1: number; x2: number; y2: number },
    private readonly script: MatchScript,
  ) {}

  private row(): number {
    return this.rng.range(this.box.y1 + 50, this.box.y2 - 15);
  }

  private endX(side: 0 | 1): number {
    return side === 0 ? this.box.x1 + this.rng.range(10, 30) : this.box.x2 - this.rng.range(10, 30);
  }

  /** Drawn in both cases, so that a seed gives the same match whatever the apex rule. */
  private apexHeight(row: number, h0: number): number {
    const inside = this.rng.range(h0 + 5, Math.max(h0 + 6, Math.min(45, row - this.box.y1 - 5)));
    const apex = this.script.apex;
    return apex === "inside" ? inside : row - this.box.y1 + apex.aboveAreaPx;
  }

  private still(at: Point, seconds: number): void {
    const stillConf = this.rng.range(0.5, 0.9);
    this.pieces.push({ start: this.time, end: this.time + seconds, at: () => at, stillConf });
    this.time += seconds;
  }

  private handling(at: Point, seconds: number): void {
    const t0 = this.time;
    this.pieces.push({
      start: t0,
      end: t0 + seconds,
      at: (t) => ({
        x: at.x + 15 * Math.sin((2 * Math.PI * (t - t0)) / 2.5),
        y: at.y + 8 * Math.sin((2 * Math.PI * (t - t0)) / 1.7),
      }),
    });
    this.time += seconds;
  }

  /** Serve toss, then flights from end to end until the rally has its length. */
  rally(side: 0 | 1): void {
    const rng = this.rng;
    const start = this.time;
    const length = rng.range(...this.script.rallySec);

    let x = this.endX(side);
    let row = this.row();
    let h = rng.range(10, 25);
    const toss = rng.range(0.3, 0.5);
    const hand = { x, y: row - h };
    // The toss stays below the area's top edge.
    const tossHeight = Math.min(rng.range(25, 40), hand.y - this.box.y1 - 5);
    this.pieces.push({
      start,
      end: start + toss,
      at: (t) => {
        const u = (t - start) / toss;
        return { x: hand.x, y: hand.y - tossHeight * 4 * u * (1 - u) };
      },
    });
    this.time += toss;

    for (let from = side; ; from = from === 0 ? 1 : 0) {
      const to = from === 0 ? 1 : 0;
      const flight: Flight = {
        x0: x,
        x1: this.endX(to),
        row0: row,
        row1: this.row(),
        h0: h,
        apex: 0,
        h1: rng.range(10, 25),
        bounceAt: rng.range(0.65, 0.85),
        duration: rng.range(0.6, 1.0),
      };
      flight.apex = this.apexHeight(row, flight.h0);
      const last = this.time + flight.duration - start >= length;
      if (last) {
        // Nobody returns it: the ball flies on past the end and out of the picture's play area.
        this.pieces.push(flightPiece(flight, this.time, 1.4));
        this.truth.push({ start, end: this.time + flight.bounceAt * flight.duration });
        this.time += 1.4 * flight.duration;
        return;
      }
      this.pieces.push(flightPiece(flight, this.time, 1));
      this.time += flight.duration;
      x = flight.x1;
      row = flight.row1;
      h = flight.h1;
    }
  }

  /** The pause before the next serve: ball away, maybe lying on the table, maybe handled. */
  pause(nextServer: 0 | 1): void {
    const rng = this.rng;
    this.time += rng.range(4, 7);
    if (rng.chance(this.script.restRate)) {
      const at = { x: rng.range(this.box.x1 + 20, this.box.x2 - 20), y: rng.range(this.box.y1 + 15, this.box.y2 - 10) };
      this.still(at, rng.range(2, 5));
      this.time += rng.range(0.5, 1.5);
    }
    if (this.script.handling) {
      const x = nextServer === 0 ? this.box.x1 + 25 : this.box.x2 - 25;
      this.handling({ x, y: this.row() - 20 }, rng.range(1.5, 3));
    } else {
      this.time += rng.range(0.3, 0.8);
    }
  }
}

function pieceAt(pieces: readonly PathPiece[], t: number): PathPiece | null {
  return pieces.find((piece) => t >= piece.start && t < piece.end) ?? null;
}

function detection(p: Point, conf: number, pass: Detection["pass"]): Detection {
  const half = 4;
  const box = { x1: p.x - half, y1: p.y - half, x2: p.x + half, y2: p.y + half };
  return { cx: p.x, cy: p.y, area: 4 * half * half, conf, ...box, pass };
}

function inPicture(p: Point): boolean {
  return p.x >= PICTURE.x1 && p.x <= PICTURE.x2 && p.y >= PICTURE.y1 && p.y <= PICTURE.y2;
}

/** A ball going back and forth above the play area, as on a table behind it. */
function secondBallAt(t: number): Point {
  const phase = (t / 1.6) % 2;
  const x = 80 + 480 * (phase < 1 ? phase : 2 - phase);
  return { x, y: 250 - 50 * Math.abs(Math.sin((Math.PI * t) / 0.8)) };
}

export function simulateMatch(script: MatchScript, detector: DetectorModel, seed: number): SimulatedMatch {
  const rng = seededRandom(seed);
  const areaPolygon = [
    { x: AREA_SOURCE.x1, y: AREA_SOURCE.y1 },
    { x: AREA_SOURCE.x2, y: AREA_SOURCE.y1 },
    { x: AREA_SOURCE.x2, y: AREA_SOURCE.y2 },
    { x: AREA_SOURCE.x1, y: AREA_SOURCE.y2 },
  ];
  const area = mapPlayArea(areaPolygon, VIDEO.width, VIDEO.height);

  const builder = new MatchBuilder(rng, area.box, script);
  let server: 0 | 1 = 0;
  for (let i = 0; i < script.rallies; i += 1) {
    if (i > 0) builder.pause(server);
    builder.rally(server);
    if (rng.chance(0.5)) server = server === 0 ? 1 : 0;
  }
  const endTime = builder.time + 3;

  const falseSpots = Array.from({ length: detector.fixedFalseSpots }, (_, i) => ({
    x: area.box.x1 + 12 + 60 * i,
    y: area.box.y2 - 8,
  }));
  const stillConf = (conf: number) => conf + rng.range(-detector.stillConfSpread, detector.stillConfSpread);
  const jitter = (p: Point, sigma: number) => ({ x: p.x + rng.gaussian(sigma), y: p.y + rng.gaussian(sigma) });

  const frames: FeedFrame[] = [];
  for (let frameIdx = 0; frameIdx / FPS < endTime; frameIdx += 1) {
    const t = frameIdx / FPS;
    const detections: Detection[] = [];
    const piece = pieceAt(builder.pieces, t);
    const ball = piece?.at(t);
    if (piece && ball && inPicture(ball) && !rng.chance(detector.missRate)) {
      const sigma = piece.stillConf !== undefined ? detector.stillJitterPx : detector.jitterPx;
      const conf = piece.stillConf !== undefined ? stillConf(piece.stillConf) : rng.range(0.45, 0.95);
      detections.push(detection(jitter(ball, sigma), conf, "crop"));
      if (rng.chance(detector.duplicateRate)) detections.push(detection(jitter(ball, sigma), conf - 0.05, "full"));
    }
    for (const spot of falseSpots) {
      detections.push(detection(jitter(spot, detector.stillJitterPx), stillConf(0.6), "crop"));
    }
    if (detector.secondBall && !rng.chance(detector.missRate)) {
      detections.push(detection(jitter(secondBallAt(t), detector.jitterPx), rng.range(0.45, 0.9), "full"));
    }
    if (rng.chance(detector.sporadicFalseRate)) {
      const p = { x: rng.range(PICTURE.x1, PICTURE.x2), y: rng.range(PICTURE.y1, PICTURE.y2) };
      detections.push(detection(p, rng.range(0.3, 0.6), rng.chance(0.5) ? "full" : "crop"));
    }
    frames.push({ frameIdx, timestamp: t, detections });
  }
  return { video: { ...VIDEO }, areaPolygon, area, truth: builder.truth, frames };
}
