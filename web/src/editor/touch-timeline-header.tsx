"use client";
// The touch timeline's header: the playhead time and the segment it is in.

import { useCallback } from "react";

import type { Interval } from "./interval-list";
import { intervalIndexAt } from "./interval-list";
import type { PlayerController } from "./player-controller";
import { formatTenths } from "./time-format";
import { usePlayerTime, usePlayerTimeValue } from "./use-player";

function TimeText({ player }: { player: PlayerController }) {
  return <span className="text-strong">{formatTenths(usePlayerTime(player))}</span>;
}

/** The playhead time to the tenth and the segment it is in. */
export function TouchTimelineHeader({ player, intervals }: { player: PlayerController; intervals: readonly Interval[] }) {
  const current = usePlayerTimeValue(
    player,
    useCallback((t: number) => intervalIndexAt(intervals, t), [intervals]),
  );
  return (
    <div data-slot="touch-timeline-header" className="flex h-7 items-center justify-between px-2 text-caption tabular-nums">
      <TimeText player={player} />
      <span className="text-muted-foreground">{current >= 0 ? `Segmento ${current + 1} di ${intervals.length}` : ""}</span>
    </div>
  );
}
