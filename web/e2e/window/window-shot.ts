// Pictures of the application's window as a person sees it on the X display: the video frames and
// the native dialogs are not part of the web view's own screenshots.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";

import type { Session } from "./webdriver";
import { visibleWindows, xdotool } from "./x11";

/** The main window's title on the display. */
const WINDOW_TITLE = "Velmora";

function geometry(id: string): { x: number; y: number; width: number; height: number } {
  const shell = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((line) => line.split("=")),
  );
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
}

/** Waits until the page has painted its latest state. */
export const painted = (app: Session) =>
  app.evaluate("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");

/** Writes a PNG of the main window into `dir` as `name`.png, once the page has painted. */
export async function windowShot(app: Session, dir: string, name: string): Promise<string> {
  await painted(app);
  const [id] = visibleWindows(WINDOW_TITLE);
  if (!id) throw new Error(`no window titled ${WINDOW_TITLE}`);
  const g = geometry(id);
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  execFileSync("ffmpeg", [
    "-v", "error", "-y", "-f", "x11grab", "-video_size", `${g.width}x${g.height}`,
    "-draw_mouse", "0",
    "-i", `${process.env.DISPLAY ?? ":99"}+${g.x},${g.y}`, "-frames:v", "1", "-compression_level", "9", file,
  ]);
  return file;
}
