// The title bar's window commands and the window's maximised state.
import { isInsideShell } from "@/bridge/shell";
import { isWindowMaximized, listenWindowResized, windowCommand, type WindowCommand } from "@/bridge/window";

/** Runs a window command inside the application shell; a failure is only logged. Outside the
 *  shell nothing happens. */
export async function runWindowCommand(name: WindowCommand): Promise<void> {
  if (!isInsideShell()) return;
  try {
    await windowCommand(name);
  } catch (error) {
    console.warn(`[TitleBar] ${name} failed:`, error);
  }
}

/** Follows whether the window is maximised: asks now and again after every resize of the
 *  window. Answers the function that stops following. Outside the shell nothing is asked. */
export function watchWindowMaximized(onChange: (maximized: boolean) => void): () => void {
  if (!isInsideShell()) return () => {};
  let live = true;
  let unlisten: (() => void) | null = null;
  const query = () =>
    isWindowMaximized().then(
      (maximized) => live && onChange(maximized),
      (error: unknown) => console.warn("[useWindowState] isMaximized failed:", error),
    );
  void query();
  listenWindowResized(() => void query()).then(
    (stop) => {
      if (live) unlisten = stop;
      else stop();
    },
    (error: unknown) => console.warn("[useWindowState] subscription failed:", error),
  );
  return () => {
    live = false;
    unlisten?.();
  };
}
