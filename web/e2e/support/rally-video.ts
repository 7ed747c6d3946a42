// A synthetic match made by the ffmpeg program: a dark table on a darker floor, and a bright ball
// that crosses the table back and forth during known rallies and is gone between them.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

import { expect } from "@playwright/test";

export interface RallyVideo {
  file: string;
  seconds: number;
  /** [start, end] of each rally, seconds. */
  rallies: [number, number][];
  /** The table in source pixels: top-left, top-right, bottom-right, bottom-left. */
  table: { x: number; y: number }[];
}

const WIDTH = 640;
const HEIGHT = 360;
const TABLE = { x1: 80, y1: 100, x2: 560, y2: 300 };

/** The filters that store the picture so that a display tag of 90, 180 or 270 shows it upright again. */
const TURNS = { "90": "transpose=clock", "180": "hflip,vflip", "270": "transpose=cclock" } as const;

/**
 * 640 x 360 at 30 fps, H.264 with B-frames; the ball moves at 500 pixels a second while it is in
 * play. With `turn`, the picture is stored turned, with the display tag that shows it upright;
 * `lossless` encodes without loss, so that turned and upright files hold the same picture.
 */
export function rallyVideo(
  dir: string,
  name = "partita sintetica.mp4",
  seconds = 18,
  rallies: [number, number][] = [
    [2, 6],
    [10, 14],
  ],
  turn: keyof typeof TURNS | null = null,
  lossless = false,
): RallyVideo {
  const file = path.join(dir, name);
  const stored = turn ? path.join(dir, `stored-${name}`) : file;
  if (!existsSync(file)) {
    const inPlay = rallies.map(([a, b]) => `between(T,${a},${b})`).join("+");
    const ballX = "(120+400*abs(mod(T/0.8\\,2)-1))";
    const ballY = "(200+40*sin(5*T))";
    const onTable = `between(X,${TABLE.x1},${TABLE.x2})*between(Y,${TABLE.y1},${TABLE.y2})`;
    const lum = `if(gt(${inPlay},0)*lt(hypot(X-${ballX},Y-${ballY}),7),255,if(${onTable},48,16))`;
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      `color=c=black:s=${WIDTH}x${HEIGHT}:r=30:d=${seconds},format=gray,geq=lum='${lum}'${turn ? `,${TURNS[turn]}` : ""},format=yuv420p`,
      "-c:v",
      "libx264",
      "-preset",
      "veryfast",
      ...(lossless ? ["-qp", "0"] : []),
      "-g",
      "30",
      "-bf",
      "2",
      "-movflags",
      "+faststart",
      stored,
    ]);
    if (turn) execFileSync("ffmpeg", ["-v", "error", "-y", "-i", stored, "-c", "copy", "-metadata:s:v:0", `rotate=${turn}`, "-movflags", "+faststart", file]);
  }
  return {
    file,
    seconds,
    rallies,
    table: [
      { x: TABLE.x1, y: TABLE.y1 },
      { x: TABLE.x2, y: TABLE.y1 },
      { x: TABLE.x2, y: TABLE.y2 },
      { x: TABLE.x1, y: TABLE.y2 },
    ],
  };
}

/** What the tracker saw of one sampled frame: whether it had the ball, and where. */
export interface TrackedBall {
  frameIdx: number;
  hasBall: boolean;
  pos: { x: number; y: number } | null;
}

/** A turned video's analysis matches the upright one's: the same intervals, the ball in the same
 *  frames, at the same upright places within 1 px. */
export function expectSameAsUpright(
  turned: { intervals: unknown[]; balls: TrackedBall[] },
  upright: { intervals: unknown[]; balls: TrackedBall[] },
  turn: string,
): void {
  expect(turned.intervals, `tag ${turn}`).toEqual(upright.intervals);
  expect(turned.balls.map((b) => [b.frameIdx, b.hasBall])).toEqual(upright.balls.map((b) => [b.frameIdx, b.hasBall]));
  turned.balls.forEach((b, i) => {
    const want = upright.balls[i].pos;
    if (!want) return;
    expect(Math.abs(b.pos!.x - want.x), `tag ${turn}, frame ${b.frameIdx} x`).toBeLessThanOrEqual(1);
    expect(Math.abs(b.pos!.y - want.y), `tag ${turn}, frame ${b.frameIdx} y`).toBeLessThanOrEqual(1);
  });
}
