"use client";
// The player's position slider.

import { useRef } from "react";

import type { PlayerController } from "./player-controller";
import { formatClock } from "./time-format";
import { usePlayerState, usePlayerTime } from "./use-player";

const KEY_STEP_SECONDS = 5;

/** The position slider: press and drag to seek. */
export function SeekBar({ controller }: { controller: PlayerController }) {
  const time = usePlayerTime(controller);
  const { duration } = usePlayerState(controller);
  const bar = useRef<HTMLDivElement>(null);
  const fill = duration > 0 ? Math.min(100, (time / duration) * 100) : 0;

  const seekAt = (clientX: number) => {
    const rect = bar.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0 || !(duration > 0)) return;
    controller.seek(Math.min(1, Math.max(0, (clientX - rect.left) / rect.width)) * duration);
  };

  return (
    <div
      ref={bar}
      role="slider"
      tabIndex={0}
      aria-label="Posizione nel video"
      aria-valuemin={0}
      aria-valuemax={Math.round(duration)}
      aria-valuenow={Math.round(time)}
      aria-valuetext={formatClock(time)}
      data-slot="seek-bar"
      className="group relative flex h-5 min-w-10 flex-1 cursor-pointer touch-none items-center rounded-full outline-none focus-visible:ring-3 focus-visible:ring-ring/50"
      onPointerDown={(e) => {
        if (!(duration > 0)) return;
        e.currentTarget.setPointerCapture(e.pointerId);
        seekAt(e.clientX);
      }}
      onPointerMove={(e) => {
        if (e.currentTarget.hasPointerCapture(e.pointerId)) seekAt(e.clientX);
      }}
      onPointerUp={(e) => {
        if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
      }}
      onKeyDown={(e) => {
        if (!(duration > 0)) return;
        const to: Record<string, number> = {
          ArrowLeft: time - KEY_STEP_SECONDS,
          ArrowRight: time + KEY_STEP_SECONDS,
          Home: 0,
          End: duration,
        };
        if (!(e.key in to) || e.altKey || e.ctrlKey || e.metaKey) return;
        e.preventDefault();
        controller.seek(to[e.key]);
      }}
    >
      <div className="h-1 w-full overflow-hidden rounded-full bg-border">
        <div className="h-full bg-strong" style={{ width: `${fill}%` }} />
      </div>
      <div className="pointer-events-none absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full bg-strong" style={{ left: `${fill}%` }} />
    </div>
  );
}
