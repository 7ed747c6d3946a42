// The analysis log as the page keeps it: entries with a date-time, read back from the stored
// JSON list, and the time of day each row shows.

export interface LogLine {
  /** A date, or ISO-8601 text as the stored log and the start-up recovery keep it. */
  time: Date | string;
  message: string;
}

/** The stored log ("logs.json") with every time turned back into a date; none gives an empty
 *  list. Fails on text that is not a JSON list. */
export function parseStoredLog(text: string | null): LogLine[] {
  if (text === null) return [];
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new Error("log is not a list");
  return value.map((entry) => {
    const e = (typeof entry === "object" && entry !== null ? entry : {}) as { time?: unknown; message?: unknown };
    return { time: new Date(typeof e.time === "string" || typeof e.time === "number" ? e.time : Number.NaN), message: String(e.message ?? "") };
  });
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** The local time of day of an entry, "09:05:03"; an unreadable time shows as "--:--:--". */
export function logTimeOfDay(time: Date | string, timeZone?: string): string {
  const date = time instanceof Date ? time : new Date(time);
  if (Number.isNaN(date.getTime())) return "--:--:--";
  const key = timeZone ?? "";
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("it-IT", { timeZone, hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
    formats.set(key, format);
  }
  return format.format(date);
}
