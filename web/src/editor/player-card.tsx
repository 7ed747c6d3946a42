// The editor's player card: the video player (or why there is none) and, with a fine pointer,
// the side panel with the project's figures and the segment list.
"use client";

import { CircleAlert, FileText } from "lucide-react";
import type * as React from "react";

import { cn } from "@/ui/cn";

import type { Interval } from "./interval-list";
import type { PlayerController } from "./player-controller";
import { PlayerView } from "./player-view";
import { SegmentList } from "./segment-list";

export interface PlayerCardProps {
  coarse: boolean;
  controller: PlayerController;
  videoSrc: string | null;
  sourceMissing: boolean;
  onVideoError: () => void;
  /** The edit's figures, shown in the side panel. */
  summary: React.ReactNode;
  intervals: readonly Interval[];
  currentIndex: number;
  selection: readonly number[];
  onRowActivate: (index: number) => void;
}

export function PlayerCard({
  coarse,
  controller,
  videoSrc,
  sourceMissing,
  onVideoError,
  summary,
  intervals,
  currentIndex,
  selection,
  onRowActivate,
}: PlayerCardProps) {
  let playerCell;
  if (videoSrc && sourceMissing) {
    playerCell = (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <CircleAlert className="size-6 text-destructive" strokeWidth={1.7} />
        <p className="text-headline text-strong">File sorgente non più disponibile</p>
        <p className="max-w-md text-callout text-muted-foreground">
          Il video originale è stato spostato, rinominato o eliminato dal disco. Usa Rianalizza nel menu del progetto per sceglierlo di nuovo.
        </p>
      </div>
    );
  } else if (videoSrc) {
    playerCell = <PlayerView controller={controller} src={videoSrc} onError={onVideoError} />;
  } else {
    playerCell = <div className="flex h-full items-center justify-center text-callout text-muted-foreground">Video non disponibile</div>;
  }

  return (
    <div
      data-slot="player-card"
      className={cn(
        "flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl panel-surface card-shadow",
        "desk:grid desk:grid-cols-[minmax(0,1fr)_280px] desk:grid-rows-[minmax(0,1fr)]",
        !coarse && "min-h-[200px]",
      )}
    >
      <div data-slot="player-cell" className="relative min-h-0 flex-1 bg-black/40 desk:h-full">
        {playerCell}
      </div>
      {!coarse && (
        <aside
          data-slot="side-panel"
          className="flex max-h-[45%] min-h-0 flex-col gap-2 overflow-y-auto border-t p-3 desk:max-h-none desk:border-t-0 desk:border-l"
        >
          <h2 className="flex items-center gap-1.5 text-headline text-strong">
            <FileText className="size-4" strokeWidth={1.7} />
            Dettagli progetto
          </h2>
          {summary}
          <h2 className="text-headline text-strong">Segmenti</h2>
          <SegmentList intervals={intervals} currentIndex={currentIndex} selectedIds={selection} onRowActivate={onRowActivate} />
        </aside>
      )}
    </div>
  );
}
