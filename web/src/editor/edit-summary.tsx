"use client";
// The editor's figures: source duration, kept total, segment count and reduction.

import { formatClock } from "./time-format";

/** A figure that cannot be known yet. */
export const UNKNOWN_FIGURE = "—";

export interface EditSummaryProps {
  videoDuration: number;
  totalIntervalsSeconds: number;
  intervalCount: number;
  /** Whole percent, possibly negative (shown as 0 %). */
  reductionPct: number;
}

/** Four figures of the edit: source duration, kept total, segment count and reduction. */
export function EditSummary({ videoDuration, totalIntervalsSeconds, intervalCount, reductionPct }: EditSummaryProps) {
  // Until the video's length is known (or when the video is gone) its figures are not shown.
  const known = videoDuration > 0;
  const rows: [string, string][] = [
    ["Durata sorgente", known ? formatClock(videoDuration) : UNKNOWN_FIGURE],
    ["Montaggio", formatClock(totalIntervalsSeconds)],
    ["Sequenze valide", String(intervalCount)],
    ["Riduzione", known ? `${Math.max(0, reductionPct)}%` : UNKNOWN_FIGURE],
  ];
  return (
    <dl className="flex flex-col text-caption" data-slot="edit-summary">
      {rows.map(([label, value], i) => (
        <div key={label} className={i > 0 ? "flex justify-between border-t py-3" : "flex justify-between py-3"}>
          <dt className="text-muted-foreground">{label}</dt>
          <dd className="text-strong tabular-nums">{value}</dd>
        </div>
      ))}
    </dl>
  );
}
