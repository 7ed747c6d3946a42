"use client";
// The position slider of the play-area editor's video.

import * as React from "react";

import { formatVideoTime, sliderKeyTime, sliderPointerTime } from "@/projects/video-time";
import { cn } from "@/ui/cn";

export interface VideoTimeSliderProps {
  time: number;
  duration: number;
  onTimeChange: (seconds: number) => void;
}

/** The position in the play-area editor's video: pressed or dragged on the track, or moved with
 *  the arrow keys (1 s, 10 s with Shift), Home and End. */
export function VideoTimeSlider({ time, duration, onTimeChange }: VideoTimeSliderProps) {
  const track = React.useRef<HTMLDivElement>(null);
  const capturing = React.useRef<number | null>(null);
  const enabled = duration > 0;
  const fraction = enabled ? Math.min(1, Math.max(0, time / duration)) : 0;

  const toPointer = (clientX: number) => {
    const rect = track.current!.getBoundingClientRect();
    onTimeChange(sliderPointerTime(rect.width > 0 ? (clientX - rect.left) / rect.width : 0, duration));
  };

  return (
    <div data-slot="video-time-slider" className="flex items-center gap-3 text-caption text-muted-foreground tabular-nums">
      <span className="w-16 shrink-0 text-right">{formatVideoTime(time)}</span>
      <div
        ref={track}
        role="slider"
        aria-label="Posizione nel video"
        aria-valuemin={0}
        aria-valuemax={enabled ? duration : 0}
        aria-valuenow={enabled ? time : 0}
        aria-valuetext={formatVideoTime(time)}
        aria-disabled={!enabled || undefined}
        tabIndex={enabled ? 0 : -1}
        className={cn(
          "relative flex h-6 flex-1 touch-none items-center rounded-full outline-none select-none",
          "focus-visible:ring-2 focus-visible:ring-ring/50",
          enabled ? "cursor-pointer" : "pointer-events-none opacity-50",
        )}
        onPointerDown={(e) => {
          if (!enabled || (e.pointerType === "mouse" && e.button !== 0)) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          capturing.current = e.pointerId;
          toPointer(e.clientX);
        }}
        onPointerMove={(e) => {
          if (capturing.current === e.pointerId) toPointer(e.clientX);
        }}
        onPointerUp={(e) => {
          if (capturing.current === e.pointerId) capturing.current = null;
        }}
        onPointerCancel={() => {
          capturing.current = null;
        }}
        onKeyDown={(e) => {
          if (!enabled) return;
          const next = sliderKeyTime(e.key, e.shiftKey, time, duration);
          if (next === null) return;
          e.preventDefault();
          onTimeChange(next);
        }}
      >
        <div className="h-1 w-full overflow-hidden rounded-full bg-border">
          <div className="h-full bg-foreground" style={{ width: `${fraction * 100}%` }} />
        </div>
        <div
          data-slot="video-time-thumb"
          className="absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border border-ring bg-white touch:size-4"
          style={{ left: `${fraction * 100}%` }}
        />
      </div>
      <span className="w-16 shrink-0">{formatVideoTime(duration)}</span>
    </div>
  );
}
