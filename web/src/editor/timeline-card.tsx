// The editor's timeline card for a fine pointer: the title, the hint and the tools in its header,
// the line that says the analysis found nothing, the timeline itself and the save badge.
"use client";

import type { Ref } from "react";

import { DesktopTimeline, type DesktopTimelineHandle, type DesktopTimelineProps } from "./desktop-timeline";
import type { SaveStatus } from "./edit-autosave";
import type { EditorShortcutAction } from "./editor-shortcuts";
import type { ExportButtonsProps } from "./export-controls";
import type { EditorToolAvailability } from "./interval-editor";
import { SaveBadge } from "./save-badge";
import { TimelineTools } from "./timeline-tools";
import { NO_RALLIES_TEXT } from "./touch-editor-panel";

export interface TimelineCardProps {
  availability: EditorToolAvailability;
  isMac: boolean;
  onTool: (action: EditorShortcutAction) => void;
  exportButtons: Omit<ExportButtonsProps, "touch">;
  hasSourceIntervals: boolean;
  saveStatus: SaveStatus;
  timeline: Omit<DesktopTimelineProps, "ref">;
  timelineRef: Ref<DesktopTimelineHandle>;
}

export function TimelineCard({ availability, isMac, onTool, exportButtons, hasSourceIntervals, saveStatus, timeline, timelineRef }: TimelineCardProps) {
  return (
    <div data-slot="timeline-card" className="relative rounded-xl pb-2 panel-surface card-shadow">
      <div className="flex min-h-12 flex-wrap items-center gap-x-3 gap-y-2 px-3 py-2 desk:h-12 desk:py-0">
        <span className="text-headline text-strong">Timeline partita</span>
        <span className="hidden text-caption text-muted-foreground desk:inline">Trascina i bordi per regolare · clicca sullo sfondo per creare</span>
        <span className="flex-1" />
        <TimelineTools availability={availability} isMac={isMac} onTool={onTool} exportButtons={exportButtons} />
      </div>
      {!hasSourceIntervals && <p className="px-3 pb-2 text-callout text-muted-foreground">{NO_RALLIES_TEXT}</p>}
      <DesktopTimeline ref={timelineRef} {...timeline} />
      <SaveBadge status={saveStatus} className="absolute right-3 bottom-3" />
    </div>
  );
}
