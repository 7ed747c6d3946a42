// Pictures of the application's window as a person sees it on the X display: the video frames and
// the native dialogs are not part of the web view's own screenshots.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";

import type { Session } from "./webdriver";
import { visibleWindows, windowGeometry } from "./x11";

/** The main window's title on the display. */
const WINDOW_TITLE = "Velmora";

/** Waits until the page has painted its latest state. */
export const painted = (app: Session) => app.evaluate("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");

/** Waits until the page has painted and its transitions that end (a toast sliding in, a dialog
 *  fading) have ended, for at most `timeoutMs`. */
export async function settled(app: Session, timeoutMs = 3000): Promise<void> {
  await painted(app);
  await app.evaluate(
    `(timeoutMs) => Promise.race([
      Promise.all(document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime)).map((a) => a.finished.catch(() => {}))),
      new Promise((r) => setTimeout(r, timeoutMs)),
    ])`,
    timeoutMs,
  );
  await painted(app);
}

function mainWindow(): { x: number; y: number; width: number; height: number } {
  const [id] = visibleWindows(WINDOW_TITLE);
  if (!id) throw new Error(`no window titled ${WINDOW_TITLE}`);
  return windowGeometry(id);
}

/** The mean brightness (0-255) of a 16 x 16 patch of the window around a point of the page, as
 *  the display shows it. */
export function brightnessAt(point: { x: number; y: number }): number {
  const g = mainWindow();
  const at = `${g.x + Math.round(point.x) - 8},${g.y + Math.round(point.y) - 8}`;
  const out = execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "x11grab",
    "-video_size",
    "16x16",
    "-i",
    `${process.env.DISPLAY ?? ":99"}+${at}`,
    "-frames:v",
    "1",
    "-vf",
    "scale=1:1:flags=area",
    "-f",
    "rawvideo",
    "-pix_fmt",
    "gray",
    "-",
  ]);
  return out[0];
}

/** Writes a PNG of the main window into `dir` as `name`.png, once the page has settled. */
export async function windowShot(app: Session, dir: string, name: string): Promise<string> {
  await settled(app);
  const g = mainWindow();
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "x11grab",
    "-video_size",
    `${g.width}x${g.height}`,
    "-draw_mouse",
    "0",
    "-i",
    `${process.env.DISPLAY ?? ":99"}+${g.x},${g.y}`,
    "-frames:v",
    "1",
    "-compression_level",
    "9",
    file,
  ]);
  return file;
}
