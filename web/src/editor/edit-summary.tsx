"use client";
// The editor's figures: source duration, kept total, segment count and reduction.

import { formatClock } from "./time-format";

export interface EditSummaryProps {
  videoDuration: number;
  totalIntervalsSeconds: number;
  intervalCount: number;
  /** Whole percent, possibly negative (shown as 0 %). */
  reductionPct: number;
}

/** Four figures of the edit: source duration, kept total, segment count and reduction. */
export function EditSummary({ videoDuration, totalIntervalsSeconds, intervalCount, reductionPct }: EditSummaryProps) {
  const rows: [string, string][] = [
    ["Durata sorgente", formatClock(videoDuration)],
    ["Montaggio", formatClock(totalIntervalsSeconds)],
    ["Sequenze valide", String(intervalCount)],
    ["Riduzione", `${Math.max(0, reductionPct)}%`],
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
