"use client";
// The desktop timeline's playhead, the one part of the timeline redrawn on every frame.

import { cn } from "@/ui/cn";

import type { PlayerController } from "./player-controller";
import { usePlayerTime } from "./use-player";

export interface TimelinePlayheadProps {
  timeSource: PlayerController;
  pps: number;
  disabled: boolean;
}

/** The playhead line with its knob; the only part of the timeline that redraws every frame. */
export function TimelinePlayhead({ timeSource, pps, disabled }: TimelinePlayheadProps) {
  const time = usePlayerTime(timeSource);
  return (
    <div
      data-slot="timeline-playhead"
      className="pointer-events-none absolute top-0 bottom-0 z-20 w-0.5 -translate-x-1/2 bg-accent"
      style={{ left: time * pps }}
    >
      <div
        data-playhead=""
        className={cn("absolute top-0 left-1/2 size-[11px] -translate-x-1/2 rounded-b-[6px] bg-accent", !disabled && "pointer-events-auto cursor-ew-resize")}
        onClick={(e) => e.stopPropagation()}
      />
    </div>
  );
}
