// The analysis screen's estimate of the time left, from the progress made since the run was
// first seen running.

/** When the run was first seen running, and at what percent. */
export interface ProgressMark {
  /** Milliseconds. */
  at: number;
  percent: number;
}

/** Seen every 5 s while running. */
export const TIME_LEFT_REFRESH_MS = 5000;
const MIN_GAIN = 3;
const MIN_ELAPSED_MS = 20_000;

/** Seconds left at `percent` now, or null while the progress says too little. */
export function remainingSeconds(mark: ProgressMark, now: number, percent: number): number | null {
  const elapsed = now - mark.at;
  const gain = percent - mark.percent;
  if (gain < MIN_GAIN || elapsed < MIN_ELAPSED_MS || percent >= 100) return null;
  return ((elapsed / 1000) * (100 - percent)) / gain;
}

/** "meno di un minuto" or "circa {minutes} min rimanenti". */
export function timeLeftText(seconds: number): string {
  return seconds < 60 ? "meno di un minuto" : `circa ${Math.ceil(seconds / 60)} min rimanenti`;
}
