"use client";
// The editor's list of the kept intervals: number, range and length of each.

import { cn } from "@/ui/cn";

import type { ExportSelection } from "./export-selection";
import type { Interval } from "./interval-list";
import { formatSegmentDuration, formatSegmentTime, segmentHourForm } from "./time-format";

export interface SegmentListProps {
  intervals: readonly Interval[];
  /** The interval under the playhead, or -1. */
  currentIndex: number;
  selectedIds: ExportSelection;
  onRowActivate: (index: number) => void;
}

/** The kept intervals, one button row each: number, range and length. */
export function SegmentList({ intervals, currentIndex, selectedIds, onRowActivate }: SegmentListProps) {
  if (intervals.length === 0) {
    return <p className="py-6 text-center text-callout text-muted-foreground">Nessun segmento in questo progetto.</p>;
  }
  const hourForm = segmentHourForm(intervals);
  return (
    <ul className="flex flex-col gap-1" data-slot="segment-list">
      {intervals.map((interval, index) => {
        const current = index === currentIndex;
        const selected = selectedIds.includes(index);
        return (
          <li key={index}>
            <button
              type="button"
              data-current={current || undefined}
              data-selected={selected || undefined}
              onClick={() => onRowActivate(index)}
              className={cn(
                "flex min-h-11 w-full items-center gap-2 rounded-lg px-2 text-left tabular-nums outline-none",
                "focus-visible:ring-3 focus-visible:ring-ring/50",
                current ? "bg-accent/16" : "[@media(hover:hover)]:hover:bg-border",
                selected && "ring-1 ring-inset ring-accent",
              )}
            >
              <span className="w-8 shrink-0 text-callout text-muted-foreground">{index + 1}</span>
              <span className="min-w-0 flex-1 truncate text-body text-strong">
                {formatSegmentTime(interval.start, hourForm)} – {formatSegmentTime(interval.end, hourForm)}
              </span>
              <span className="shrink-0 text-callout text-muted-foreground">{formatSegmentDuration(interval.end - interval.start)}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
