import type { VelmoraShell } from "@/bridge/types/shell";

/** The message of the failure of every command called outside the application. */
export const NOT_IN_SHELL = "The page is not running inside the application shell";

/** The shell's page interface, read when first needed; null outside the application (a plain
 *  browser, the prerender in Node). */
export function getShell(): VelmoraShell | null {
  const shell = (globalThis as { __velmora?: VelmoraShell }).__velmora;
  return shell && shell.isApp ? shell : null;
}

/** Whether the page runs inside the application shell. */
export function isInsideShell(): boolean {
  return getShell() !== null;
}

/** The shell's page interface, or the failure of a page that runs outside it. */
export function requireShell(): VelmoraShell {
  const shell = getShell();
  if (!shell) throw new Error(NOT_IN_SHELL);
  return shell;
}
