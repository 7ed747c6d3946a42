// How many exports are running in the page, counted apart from any screen: an export is counted
// from the moment its command is issued until it settles, whatever happens to the screen that
// started it. The work-running check before an update reads it.
import { listenerSet } from "@/runs/listener-set";

let count = 0;
const listeners = listenerSet();

function setCount(next: number): void {
  count = next;
  listeners.notify();
}

/** The number of exports issued and not yet settled. */
export function getRunningExports(): number {
  return count;
}

/** Whether any export is running. */
export function isExportRunning(): boolean {
  return count > 0;
}

/** Calls `listener` after every change of the count; answers its unsubscribe. */
export const subscribeRunningExports = listeners.subscribe;

/** Issues an export through `issue` and counts it until its promise settles (also when `issue`
 *  throws at once). Answers the export's own promise. */
export function countExport<T>(issue: () => Promise<T>): Promise<T> {
  setCount(count + 1);
  let settled = false;
  const settle = () => {
    if (settled) return;
    settled = true;
    setCount(count - 1);
  };
  let running: Promise<T>;
  try {
    running = issue();
  } catch (error) {
    settle();
    return Promise.reject(error);
  }
  running.then(settle, settle);
  return running;
}
