"use client";
// The player's current time and duration.

import type { PlayerController } from "./player-controller";
import { formatClock } from "./time-format";
import { usePlayerState, usePlayerTime } from "./use-player";

/** "current / duration", redrawn on every frame. */
export function TimeReadout({ controller }: { controller: PlayerController }) {
  const time = usePlayerTime(controller);
  const { duration } = usePlayerState(controller);
  return (
    <span className="shrink-0 text-caption text-strong tabular-nums" data-slot="time-readout">
      {formatClock(time)} / {formatClock(duration)}
    </span>
  );
}
