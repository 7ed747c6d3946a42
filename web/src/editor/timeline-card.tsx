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

/** What the timeline does with the pointer (shown at the `desk` width only). */
export const TIMELINE_HINT = "Trascina i bordi per regolare · clicca sullo sfondo per spostarti lì";

export interface TimelineCardProps {
  availability: EditorToolAvailability;
  isMac: boolean;
  onTool: (action: EditorShortcutAction) => void;
  exportButtons: Omit<ExportButtonsProps, "touch">;
  /** Why the export pair is disabled, when it is for another reason than a missing analysis. */
  exportUnavailable: string | null;
  hasSourceIntervals: boolean;
  saveStatus: SaveStatus;
  timeline: Omit<DesktopTimelineProps, "ref">;
  timelineRef: Ref<DesktopTimelineHandle>;
}

export function TimelineCard({
  availability,
  isMac,
  onTool,
  exportButtons,
  exportUnavailable,
  hasSourceIntervals,
  saveStatus,
  timeline,
  timelineRef,
}: TimelineCardProps) {
  return (
    <div data-slot="timeline-card" className="relative rounded-xl pb-2 panel-surface card-shadow">
      {/* One 48 px row where the tools fit beside the title and the hint; otherwise the tools take a
          row of their own, and the ruler stands below both. */}
      <div data-slot="timeline-header" className="flex min-h-12 flex-wrap items-center gap-x-3 gap-y-2 px-3 py-2 desk:py-1.5">
        <span data-slot="timeline-title" className="text-headline text-strong">
          Timeline partita
        </span>
        <span data-slot="timeline-hint" className="hidden text-caption text-muted-foreground desk:inline">
          {TIMELINE_HINT}
        </span>
        <span className="flex-1" />
        <TimelineTools availability={availability} isMac={isMac} onTool={onTool} exportButtons={exportButtons} exportUnavailable={exportUnavailable} />
      </div>
      {!hasSourceIntervals && (
        <p data-slot="timeline-empty" className="px-3 pb-2 text-callout text-muted-foreground">
          {NO_RALLIES_TEXT}
        </p>
      )}
      <DesktopTimeline ref={timelineRef} {...timeline} />
      <SaveBadge status={saveStatus} className="absolute right-3 bottom-3" />
    </div>
  );
}
