// Times of the project store and the day labels of the sidebar and the project header. The store
// writes SQLite's datetime('now'): "YYYY-MM-DD HH:MM:SS" in UTC without a zone, so it is read as
// UTC here; the calendar days compared are those of the page's time zone (or the given one).
import type { Project } from "@/bridge/types/store";

const STORE_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(\.\d+)?Z?$/;

/** Milliseconds since the epoch of a store time stamp; null when empty or unreadable. */
export function parseStoreTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const m = STORE_TIME.exec(text.trim());
  if (!m) return null;
  const ms = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], m[7] ? Math.round(Number(m[7]) * 1000) : 0);
  return Number.isNaN(ms) ? null : ms;
}

/** The time of a project's last activity: `updated_at`, else `created_at`; null with neither. */
export function projectTime(project: Pick<Project, "created_at" | "updated_at">): number | null {
  return parseStoreTime(project.updated_at) ?? parseStoreTime(project.created_at);
}

const dayFormats = new Map<string, Intl.DateTimeFormat>();
const labelFormats = new Map<string, Intl.DateTimeFormat>();

function cached(map: Map<string, Intl.DateTimeFormat>, timeZone: string | undefined, make: () => Intl.DateTimeFormat) {
  const key = timeZone ?? "";
  let format = map.get(key);
  if (!format) {
    format = make();
    map.set(key, format);
  }
  return format;
}

/** The calendar day of a moment in the zone, as a day count since the epoch. */
function calendarDay(ms: number, timeZone?: string): number {
  const format = cached(dayFormats, timeZone, () => new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "numeric", day: "numeric" }));
  const part = (type: string) => Number(format.formatToParts(ms).find((p) => p.type === type)?.value);
  return Math.round(Date.UTC(part("year"), part("month") - 1, part("day")) / 86_400_000);
}

/** Two-digit day and short Italian month ("03 mar"), without the full stop some engines add. */
export function shortDate(ms: number, timeZone?: string): string {
  const format = cached(labelFormats, timeZone, () => new Intl.DateTimeFormat("it", { timeZone, day: "2-digit", month: "short" }));
  return format.format(ms).replace(/\.$/, "");
}

export interface DayClock {
  /** Milliseconds since the epoch. */
  now: number;
  /** IANA zone; the page's own when absent. */
  timeZone?: string;
}

/** "Oggi", "Ieri" or the short date of a moment. */
export function relativeDay(ms: number, clock: DayClock): string {
  const diff = calendarDay(clock.now, clock.timeZone) - calendarDay(ms, clock.timeZone);
  if (diff === 0) return "Oggi";
  if (diff === 1) return "Ieri";
  return shortDate(ms, clock.timeZone);
}

/** The sidebar's date line: "Oggi · Pronto", "Ieri · In pausa", "03 mar · Errore", or "Ora · …"
 *  for a project with no time at all. */
export function sidebarDateLine(project: Pick<Project, "created_at" | "updated_at">, label: string, clock: DayClock): string {
  const time = projectTime(project);
  return `${time === null ? "Ora" : relativeDay(time, clock)} · ${label}`;
}

/** The header's day: "Oggi" on the day of the project's last activity (now when it has none),
 *  otherwise the short date. */
export function headerDay(project: Pick<Project, "created_at" | "updated_at">, clock: DayClock): string {
  const time = projectTime(project) ?? clock.now;
  return calendarDay(time, clock.timeZone) === calendarDay(clock.now, clock.timeZone) ? "Oggi" : shortDate(time, clock.timeZone);
}
