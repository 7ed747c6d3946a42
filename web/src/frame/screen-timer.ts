// The time spent on a screen: reported when the screen is left (another name, or gone) and when
// the page is hidden, after which the count starts again.
import { trackScreen, type ScreenName } from "@/frame/consent-store";

export interface ScreenTimerEnv {
  /** Milliseconds of a monotonic clock. */
  now(): number;
  /** Calls back on every page-hide event; answers the function that stops that. */
  onPageHide(callback: () => void): () => void;
  report(screen: ScreenName, seconds: number): void;
}

export const browserScreenTimerEnv: ScreenTimerEnv = {
  now: () => performance.now(),
  onPageHide: (callback) => {
    window.addEventListener("pagehide", callback);
    return () => window.removeEventListener("pagehide", callback);
  },
  report: trackScreen,
};

/** Starts counting the screen's time; answers the function that reports it and stops. */
export function startScreenTimer(screen: ScreenName, env: ScreenTimerEnv = browserScreenTimerEnv): () => void {
  let since = env.now();
  const report = () => {
    const now = env.now();
    env.report(screen, (now - since) / 1000);
    since = now;
  };
  const stopHide = env.onPageHide(report);
  return () => {
    stopHide();
    report();
  };
}
