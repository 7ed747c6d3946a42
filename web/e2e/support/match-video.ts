// A synthetic match at 1280 x 720 made by the ffmpeg program: a dark table on a darker floor and a
// bright ball that crosses it during known rallies, lies still on it, is handled slowly by a
// player or is gone between them, and a second bright ball that goes back and forth on a
// neighbouring table, outside the play area.
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";

import type { VideoInterval } from "../../src/bridge/types/store";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MatchVideo {
  file: string;
  seconds: number;
  width: number;
  height: number;
  fps: number;
  /** The true rallies, first serve to last touch, seconds. */
  rallies: VideoInterval[];
  /** The table, source pixels. */
  table: Rect;
  /** The play area a user draws around the table and the ball's flights over it, source pixels. */
  playArea: Rect;
}

/** What the ball does from `start` to `end`, as ffmpeg expressions of `t` for its centre. */
interface Piece {
  start: number;
  end: number;
  x: string;
  y: string;
}

const WIDTH = 1280;
const HEIGHT = 720;
const FPS = 30;
const SECONDS = 40;
const BALL_RADIUS = 7;
const TABLE: Rect = { x: 240, y: 300, width: 800, height: 260 };
const PLAY_AREA: Rect = { x: 200, y: 180, width: 880, height: 420 };
/** The neighbouring table's ball, far above the play area. */
const OTHER_BALL = { x0: 80, x1: 440, y: 90, crossingSec: 0.9, apex: 30 };

/** Flights from end to end of the table: `crossingSec` each, bouncing three quarters of the way. */
function rally(start: number, end: number, crossingSec: number, row: number, apex: number): Piece {
  const left = TABLE.x + 30;
  const right = TABLE.x + TABLE.width - 30;
  const u = `(t-${start})/${crossingSec}`;
  const s = `(${u}-floor(${u}))`;
  const along = `if(mod(floor(${u}),2),1-${s},${s})`;
  const height = `if(lt(${s},0.75),${apex}*sin(PI*${s}/0.75),${apex / 3}*sin(PI*(${s}-0.75)/0.25))`;
  return { start, end, x: `${left}+${right - left}*${along}`, y: `${row}-${height}` };
}

const still = (start: number, end: number, x: number, y: number): Piece => ({ start, end, x: `${x}`, y: `${y}` });

/** A player turning the ball in the hand near one end of the table before the next serve. */
function handled(start: number, end: number, x: number, y: number): Piece {
  return {
    start,
    end,
    x: `${x}+15*sin(2*PI*(t-${start})/2.5)`,
    y: `${y}+8*sin(2*PI*(t-${start})/1.7)`,
  };
}

// Rallies [4, 10), [16, 23) and [30, 36); the ball lies still [10, 16), is gone before the first
// serve and [23, 30), and is handled [36, 40).
const PIECES: Piece[] = [
  rally(4, 10, 0.8, 470, 110),
  still(10, 16, 820, 500),
  rally(16, 23, 0.7, 430, 90),
  rally(30, 36, 0.9, 500, 120),
  handled(36, 40, 300, 420),
];

const rallies = (): VideoInterval[] => [
  { start: 4, end: 10 },
  { start: 16, end: 23 },
  { start: 30, end: 36 },
];

/** One expression over every piece; off the picture between them. */
function piecewise(key: "x" | "y"): string {
  return PIECES.reduceRight((rest, p) => `if(gte(t,${p.start})*lt(t,${p.end}),${p[key]},${rest})`, "-100");
}

function filterGraph(): string {
  const ball = `color=c=white:s=16x16:r=${FPS}:d=${SECONDS},format=rgba,geq=r=255:g=255:b=255:a='if(lt(hypot(X-7.5,Y-7.5),${BALL_RADIUS}),255,0)'`;
  const t = TABLE;
  const o = OTHER_BALL;
  const along = `(t/${o.crossingSec}-floor(t/${o.crossingSec}))`;
  const otherX = `${o.x0}+${o.x1 - o.x0}*if(mod(floor(t/${o.crossingSec}),2),1-${along},${along})`;
  const otherY = `${o.y}-${o.apex}*sin(PI*${along})`;
  const centred = (e: string) => `(${e})-8`;
  return [
    `color=c=0x0c0e12:s=${WIDTH}x${HEIGHT}:r=${FPS}:d=${SECONDS},format=yuv420p,`,
    // The table, its darker edge line and the net, all well below the ball's brightness.
    `drawbox=x=${t.x}:y=${t.y}:w=${t.width}:h=${t.height}:c=0x1b3550:t=fill,`,
    `drawbox=x=${t.x}:y=${t.y}:w=${t.width}:h=${t.height}:c=0x4a5a6a:t=4,`,
    `drawbox=x=${t.x + t.width / 2 - 2}:y=${t.y - 30}:w=4:h=${t.height + 30}:c=0x505860:t=fill,`,
    // The neighbouring table.
    `drawbox=x=40:y=110:w=440:h=40:c=0x1b3550:t=fill[floor];`,
    `${ball},split[ball][other];`,
    `[floor][other]overlay=x='${centred(otherX)}':y='${centred(otherY)}':eval=frame[busy];`,
    `[busy][ball]overlay=x='${centred(piecewise("x"))}':y='${centred(piecewise("y"))}':eval=frame,format=yuv420p[out]`,
  ].join("");
}

/** The match, made once per folder and name: H.264 at 30 fps with a keyframe every 2 s. */
export function matchVideo(dir: string, name = "partita di prova.mp4"): MatchVideo {
  const file = path.join(dir, name);
  if (!existsSync(file)) {
    const script = path.join(dir, `${name}.filter`);
    writeFileSync(script, filterGraph());
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-y",
      "-filter_complex_script",
      script,
      "-map",
      "[out]",
      "-c:v",
      "libx264",
      "-preset",
      "veryfast",
      "-crf",
      "20",
      "-g",
      String(2 * FPS),
      "-movflags",
      "+faststart",
      file,
    ]);
  }
  return { file, seconds: SECONDS, width: WIDTH, height: HEIGHT, fps: FPS, rallies: rallies(), table: { ...TABLE }, playArea: { ...PLAY_AREA } };
}
