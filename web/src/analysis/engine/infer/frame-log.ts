// The texts an in-window run writes to the analysis log: frame lines, the passes line, the idle
// and summary lines, and errors as they travel to the page.
import type { Detection } from "@/bridge/types/analysis";
import type { RunOptions, WorkerStageTimings } from "@/analysis/types";
import type { FrameGeometry } from "../model/geometry";
import type { PassPlan } from "../model/pass-planning";
import type { RunCounters } from "./run-state";

/** The tag of a frame analysed late, once idle sampling found a hit after it. */
export const BACKFILL_TAG = " (bf)";
/** The audit line lists at most this many hit times. */
export const AUDIT_TIMES_SHOWN = 20;

const pad2 = (n: number) => String(n).padStart(2, "0");

/**
 * "hh:mm:ss.t" of a time in seconds, rounded to the nearest tenth first (1.96 s reads
 * "00:00:02.0"); hours may pass 99, a negative or non-finite time reads as 0.
 */
export function fmtTimestamp(s: number): string {
  const tenths = Number.isFinite(s) && s > 0 ? Math.round(s * 10) : 0;
  const whole = Math.floor(tenths / 10);
  return `${pad2(Math.floor(whole / 3600))}:${pad2(Math.floor((whole % 3600) / 60))}:${pad2(whole % 60)}.${tenths % 10}`;
}

function passTimes(timings: Partial<WorkerStageTimings>): string {
  const parts: string[] = [];
  if (timings.runFull !== undefined) parts.push(`full ${timings.runFull.toFixed(1)}ms`);
  if (timings.runCrop !== undefined) parts.push(`crop ${timings.runCrop.toFixed(1)}ms`);
  return parts.join(" ");
}

/** "[t] frame i{tag}: miss [passes]" or "[t] frame i{tag}: n det, {top three} [passes]". */
export function frameLog(frameIdx: number, timestamp: number, detections: readonly Detection[], timings: Partial<WorkerStageTimings>, tag = ""): string {
  const head = `[${fmtTimestamp(timestamp)}] frame ${frameIdx}${tag}:`;
  const passes = `[${passTimes(timings)}]`;
  if (detections.length === 0) return `${head} miss ${passes}`;
  const top = detections
    .slice(0, 3)
    .map((d) => `${d.conf.toFixed(3)}@(${d.cx},${d.cy})/${d.pass ?? "?"}`)
    .join(" ");
  return `${head} ${detections.length} det, ${top} ${passes}`;
}

/** The line of a frame that idle sampling skipped. */
export function skipLog(frameIdx: number, timestamp: number): string {
  return `[${fmtTimestamp(timestamp)}] frame ${frameIdx}: skip`;
}

/** The frame's passes, and where the crop pass reads from and lands in the 640 canvas. */
export function passesLine(plans: readonly PassPlan[], fg: FrameGeometry): string {
  const names = plans.map((p) => p.pass).join("+");
  const crop = plans.find((p) => p.crop)?.crop;
  if (!crop) return `[PASSES] ${names} (no ROI crop)`;
  const { sx, sy, sw, sh } = crop.geometry;
  const cx = (x: number) => Math.round(x * fg.scale + fg.offsetX);
  const cy = (y: number) => Math.round(y * fg.scale + fg.offsetY);
  return (
    `[PASSES] ${names}; ROI crop ${sw}x${sh}px at (${sx},${sy}), ` +
    `canvas rect (${cx(sx)},${cy(sy)})-(${cx(sx + sw)},${cy(sy + sh)}), magnification ${crop.cropScale.toFixed(3)}`
  );
}

/** Posted once when a run that decodes its own frames samples idle stretches sparsely. */
export function idleSamplingLine(opts: Pick<RunOptions, "idleWindowSec" | "idleStride" | "idleIgnoreStatic" | "idleAudit">): string {
  return (
    `[IDLE] sampling on: window ${opts.idleWindowSec.toFixed(2)}s, stride ${opts.idleStride}` +
    (opts.idleIgnoreStatic ? ", stationary detections ignored" : "") +
    (opts.idleAudit ? ", audit on" : "")
  );
}

/** The inference count of a finished run and, with the audit on, its audit result. */
export function summaryLines(counters: RunCounters, opts: Pick<RunOptions, "idleAudit">): string[] {
  const n = counters.frames + counters.skipped;
  const perFrame = (counters.inferences / Math.max(1, n)).toFixed(2);
  const lines = [
    `[INFERENCE] ${counters.inferences} inferences for ${n} sampled frames (${perFrame} per frame), ` +
      `skipped ${counters.skipped}, backfilled ${counters.backfilled}`,
  ];
  if (opts.idleAudit) {
    let audit = `[AUDIT] idle-skipped frames with an accepted detection: ${counters.auditHits} of ${counters.auditFrames}`;
    if (counters.auditHits > 0) audit += ` (first: ${counters.auditHitTimes.slice(0, AUDIT_TIMES_SHOWN).join(", ")})`;
    lines.push(audit);
  }
  return lines;
}

export function stationaryLine(staticSuppressed: number): string {
  return `[IDLE] stationary detections ignored for idle decisions: ${staticSuppressed}`;
}

const CALL_LINES_SHOWN = 3;

/**
 * An error as the page receives it: its message and, with a stack trace, " @ " and the first
 * three call lines joined by " | ". V8 opens a stack with the "Name: message" header and
 * JavaScriptCore does not, so the header is dropped only when it is there.
 */
export function errorText(error: unknown): string {
  if (!(error instanceof Error)) return String(error);
  const message = error.message;
  let stack = typeof error.stack === "string" ? error.stack : "";
  const headers = [`${error.name}: ${message}`, `Error: ${message}`, message ? "" : error.name];
  const header = headers.find((h) => h && (stack === h || stack.startsWith(`${h}\n`)));
  if (header) stack = stack.slice(header.length);
  const calls = stack
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l.length > 0)
    .slice(0, CALL_LINES_SHOWN);
  return calls.length > 0 ? `${message} @ ${calls.join(" | ")}` : message;
}

/** An error's message; any other thrown value as text. */
export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
