// Real X input and window lookup on the test's display (xdotool), for what lies outside the web
// view: the window manager's frame and the native dialogs.
import { spawnSync } from "node:child_process";

export function xdotool(...args: string[]): string {
  const r = spawnSync("xdotool", args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

/** The visible windows whose title is exactly `title`, oldest first. */
export function visibleWindows(title: string): string[] {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim().split("\n").filter(Boolean) : [];
}

/** Waits until a window of that title is shown; answers the newest. */
export async function waitForWindow(title: string, timeoutMs = 10_000): Promise<string> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const ids = visibleWindows(title);
    if (ids.length > 0) return ids[ids.length - 1];
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no window titled ${title}`);
}

/** A window's place and size on the display. */
export function windowGeometry(id: string): { x: number; y: number; width: number; height: number } {
  const shell = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((line) => line.split("=")),
  );
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
}
