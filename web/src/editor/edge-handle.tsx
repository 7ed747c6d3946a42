"use client";
// The touch timeline's drag handles on the two edges of the selected interval.

import type { PointerEvent as ReactPointerEvent } from "react";

import { cn } from "@/ui/cn";

export interface EdgeHandleProps {
  side: "start" | "end";
  /** The box's left and right edges and its top, in strip content pixels. */
  boxLeft: number;
  boxRight: number;
  boxTop: number;
  boxHeight: number;
  onPointerDown: (event: ReactPointerEvent<HTMLDivElement>) => void;
  onPointerMove: (event: ReactPointerEvent<HTMLDivElement>) => void;
  onPointerEnd: (event: ReactPointerEvent<HTMLDivElement>) => void;
}

const HIT_WIDTH = 44;
const GRIP_WIDTH = 14;
const OVERHANG = 8;

/** A large touch handle just outside one edge of the selected interval's box. */
export function EdgeHandle({ side, boxLeft, boxRight, boxTop, boxHeight, onPointerDown, onPointerMove, onPointerEnd }: EdgeHandleProps) {
  const start = side === "start";
  return (
    <div
      data-edge-handle={side}
      title={start ? "Inizio del segmento" : "Fine del segmento"}
      className="absolute z-20 touch-none"
      style={{
        left: start ? boxLeft - HIT_WIDTH : boxRight,
        top: boxTop - OVERHANG,
        width: HIT_WIDTH,
        height: boxHeight + 2 * OVERHANG,
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
    >
      <div
        className={cn("absolute flex items-center justify-center bg-accent", start ? "right-0 rounded-l-md" : "left-0 rounded-r-md")}
        style={{ top: OVERHANG, width: GRIP_WIDTH, height: boxHeight }}
      >
        <div className="h-5 w-0.5 rounded-full bg-background/80" />
      </div>
    </div>
  );
}
