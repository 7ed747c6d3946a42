// Time and rate texts of the editor: player clock, ruler labels, segment times and lengths.

import type { Interval } from "./interval-list";

const two = (n: number) => String(n).padStart(2, "0");

/** "07:05" below an hour, "01:02:03" from an hour on; "00:00" for NaN, infinities and negatives. */
export function formatClock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "00:00";
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** A playback rate with a decimal comma and an "x": "1x", "1,5x", "2x". */
export function formatRate(rate: number): string {
  return `${String(rate).replace(".", ",")}x`;
}

/** Ruler label: whole minutes, never hours, and two-digit seconds ("1:30", "60:00"). */
export function formatRulerTime(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.floor(Math.max(0, seconds)) : 0;
  return `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

/** Whether a segment list writes its times with hours: its last interval ends at 3600 s or later. */
export function segmentHourForm(list: readonly Interval[]): boolean {
  return list.length > 0 && list[list.length - 1].end >= 3600;
}

/** Segment time: "2:05", or "1:02:05" (and "0:00:12") in the hour form. */
export function formatSegmentTime(seconds: number, hourForm: boolean): string {
  const whole = Number.isFinite(seconds) ? Math.floor(Math.max(0, seconds)) : 0;
  const s = whole % 60;
  if (hourForm) return `${Math.floor(whole / 3600)}:${two(Math.floor((whole % 3600) / 60))}:${two(s)}`;
  return `${Math.floor(whole / 60)}:${two(s)}`;
}

/** Segment length: "12,5 s" below a minute, else rounded to whole seconds as "2 min 5 s". */
export function formatSegmentDuration(seconds: number): string {
  const d = Number.isFinite(seconds) ? Math.max(0, seconds) : 0;
  if (d < 60) return `${d.toFixed(1).replace(".", ",")} s`;
  const whole = Math.floor(d + 0.5);
  return `${Math.floor(whole / 60)} min ${whole % 60} s`;
}

/** Touch timeline time to the tenth: "3:07.4", with hours "1:03:07.4"; negatives read as 0. */
export function formatTenths(seconds: number): string {
  const tenths = Number.isFinite(seconds) ? Math.floor(Math.max(0, seconds) * 10 + 1e-6) : 0;
  const whole = Math.floor(tenths / 10);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const rest = `${two(whole % 60)}.${tenths % 10}`;
  return h > 0 ? `${h}:${two(m)}:${rest}` : `${m}:${rest}`;
}
