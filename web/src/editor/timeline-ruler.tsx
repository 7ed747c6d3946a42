"use client";
// The desktop timeline's ruler labels and grid lines.

import { memo } from "react";

import { gridLines, labelStep, labelTimes, tickStep } from "./timeline-geometry";
import { formatRulerTime } from "./time-format";

/** Ruler labels and grid lines for a scale; redrawn only when the scale or the duration changes. */
export const TimelineRuler = memo(function TimelineRuler({ duration, pps }: { duration: number; pps: number }) {
  const tick = tickStep(pps, duration);
  const lines = gridLines(duration, tick);
  const labels = labelTimes(duration, labelStep(tick, pps));
  return (
    <>
      <div data-ruler="" className="absolute inset-x-0 top-0 h-7 border-b">
        {labels.map((t) => (
          <span
            key={t}
            className="pointer-events-none absolute top-[9px] text-caption leading-none text-muted-foreground tabular-nums"
            style={{ left: t * pps + 2 }}
          >
            {formatRulerTime(t)}
          </span>
        ))}
      </div>
      <div className="pointer-events-none absolute inset-x-0 top-7 bottom-0" data-slot="timeline-grid">
        {lines.map((line) => (
          <div key={line.time} className="absolute top-0 bottom-0 w-px bg-border/50" style={{ left: line.time * pps, opacity: line.strong ? 0.7 : 0.4 }} />
        ))}
      </div>
    </>
  );
});
