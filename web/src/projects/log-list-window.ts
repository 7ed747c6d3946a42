// The rows the analysis log list draws: those in view and 30 on each side, 22 px each; and
// whether the list is at its bottom, where it follows new entries.

export const LOG_ROW_HEIGHT = 22;
export const LOG_OVERSCAN = 30;
const FOLLOW_SLACK = 10;

/** First row drawn and the row after the last one. */
export function logRowWindow(scrollTop: number, viewportHeight: number, count: number): { start: number; end: number } {
  const first = Math.floor(Math.max(0, scrollTop) / LOG_ROW_HEIGHT);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewportHeight)) / LOG_ROW_HEIGHT);
  return { start: Math.max(0, first - LOG_OVERSCAN), end: Math.min(count, last + LOG_OVERSCAN) };
}

/** Within 10 px of the bottom. */
export function isNearBottom(scrollTop: number, viewportHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + viewportHeight) <= FOLLOW_SLACK;
}
