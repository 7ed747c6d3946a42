// The touch timeline's track: one box per kept interval and, on the selected one, the two edge
// handles that drag its start and end.
"use client";

import type { PointerEvent as ReactPointerEvent } from "react";

import { cn } from "@/ui/cn";

import { EdgeHandle } from "./edge-handle";
import type { Interval } from "./interval-list";

export const BOX_HEIGHT = 56;

export interface TouchTimelineTrackProps {
  intervals: readonly Interval[];
  selectedIndex: number;
  pps: number;
  /** The strip's left margin in pixels. */
  margin: number;
  /** The boxes' top in strip pixels. */
  top: number;
  /** No edge handles. */
  disabled: boolean;
  onHandleDown: (side: "start" | "end") => (event: ReactPointerEvent<HTMLDivElement>) => void;
  onHandleMove: (event: ReactPointerEvent<HTMLDivElement>) => void;
  onHandleEnd: (event: ReactPointerEvent<HTMLDivElement>) => void;
}

export function TouchTimelineTrack({ intervals, selectedIndex, pps, margin, top, disabled, onHandleDown, onHandleMove, onHandleEnd }: TouchTimelineTrackProps) {
  const selected = selectedIndex >= 0 && selectedIndex < intervals.length ? intervals[selectedIndex] : null;
  const selectedLeft = selected ? margin + selected.start * pps : 0;
  const selectedRight = selected ? selectedLeft + Math.max((selected.end - selected.start) * pps, 4) : 0;
  return (
    <>
      {intervals.map((interval, index) => {
        const isSelected = index === selectedIndex;
        return (
          <div
            key={index}
            data-interval-box=""
            data-idx={index}
            data-selected={isSelected || undefined}
            className={cn("absolute rounded-md border interval-fill", isSelected ? "z-10 border-accent ring-2 ring-inset ring-accent/85" : "border-accent/60")}
            style={{
              left: margin + interval.start * pps,
              top,
              height: BOX_HEIGHT,
              width: Math.max((interval.end - interval.start) * pps, 4),
            }}
          />
        );
      })}
      {selected && !disabled && (
        <>
          {(["start", "end"] as const).map((side) => (
            <EdgeHandle
              key={side}
              side={side}
              boxLeft={selectedLeft}
              boxRight={selectedRight}
              boxTop={top}
              boxHeight={BOX_HEIGHT}
              onPointerDown={onHandleDown(side)}
              onPointerMove={onHandleMove}
              onPointerEnd={onHandleEnd}
            />
          ))}
        </>
      )}
    </>
  );
}
