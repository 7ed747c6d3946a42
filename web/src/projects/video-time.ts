// Times of the play-area editor's video: the clock text and the time slider's keys.
export { formatClock as formatVideoTime } from "@/editor/time-format";

/** The time after a key on the time slider (Right/Up +1 s, Left/Down -1 s, 10 s with Shift,
 *  Home 0, End the duration), kept within [0, duration]; null for any other key. */
export function sliderKeyTime(key: string, shift: boolean, time: number, duration: number): number | null {
  const step = shift ? 10 : 1;
  let next: number;
  switch (key) {
    case "ArrowRight":
    case "ArrowUp":
      next = time + step;
      break;
    case "ArrowLeft":
    case "ArrowDown":
      next = time - step;
      break;
    case "Home":
      next = 0;
      break;
    case "End":
      next = duration;
      break;
    default:
      return null;
  }
  return Math.min(Math.max(0, next), Math.max(0, duration));
}

/** The time at a pressed fraction of the slider's track. */
export function sliderPointerTime(fraction: number, duration: number): number {
  const d = Math.max(0, duration);
  return Math.min(Math.max(0, fraction * d), d);
}
