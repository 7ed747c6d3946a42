// The touch timeline's ruler band and grid lines, drawn from the strip's left margin (half the
// view, so that time 0 can sit under the centre playhead).
"use client";

import { memo } from "react";

import { labelStep, labelTimes, tickStep } from "./timeline-geometry";
import { formatRulerTime } from "./time-format";

export interface TouchTimelineRulerProps {
  duration: number;
  pps: number;
  /** The strip's left margin in pixels. */
  margin: number;
  /** The track's width in pixels. */
  width: number;
}

/** Labels every label step and a grid line every tick; redrawn only when the scale changes. */
export const TouchTimelineRuler = memo(function TouchTimelineRuler({ duration, pps, margin, width }: TouchTimelineRulerProps) {
  const tick = tickStep(pps, duration);
  const step = labelStep(tick, pps);
  const lineCount = duration >= 0 && tick > 0 ? Math.floor(duration / tick + 1e-9) + 1 : 0;
  return (
    <>
      <div data-ruler="" className="absolute top-0 h-6 border-b" style={{ left: margin, width }}>
        {labelTimes(duration, step).map((t) => (
          <span
            key={t}
            className="pointer-events-none absolute top-1 text-caption leading-none text-muted-foreground tabular-nums"
            style={{ left: t * pps + 3 }}
          >
            {formatRulerTime(t)}
          </span>
        ))}
      </div>
      <div className="pointer-events-none absolute top-6 bottom-0" style={{ left: margin, width }}>
        {Array.from({ length: lineCount }, (_, i) => (
          <div key={i} className="absolute top-0 bottom-0 w-px bg-border/50" style={{ left: i * tick * pps, opacity: i % 2 === 0 ? 0.7 : 0.4 }} />
        ))}
      </div>
    </>
  );
});
