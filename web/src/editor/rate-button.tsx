"use client";
// The player's playback-rate button.

import type { PlayerController } from "./player-controller";
import { formatRate } from "./time-format";
import { usePlayerState } from "./use-player";

/** Cycles the playback rate 1x -> 1,5x -> 2x. */
export function RateButton({ controller }: { controller: PlayerController }) {
  const text = formatRate(usePlayerState(controller).rate);
  return (
    <button
      type="button"
      aria-label={`Velocità di riproduzione ${text}`}
      onClick={() => controller.cycleRate()}
      className="h-8 min-w-11 shrink-0 rounded-full border bg-background/60 px-2 text-caption font-medium text-strong tabular-nums outline-none hover:bg-border/60 focus-visible:ring-3 focus-visible:ring-ring/50"
    >
      {text}
    </button>
  );
}
