"use client";
// The editor's panel for a coarse pointer: the tools around the touch timeline.

import { ArrowLeftToLine, ArrowRightToLine, Plus, Redo2, SplitIcon, Trash2, Undo2 } from "lucide-react";
import type { Ref } from "react";

import type { EditTool } from "./edit-tools";
import type { EditorShortcutAction } from "./editor-shortcuts";
import { ExportButtons, type ExportButtonsProps } from "./export-controls";
import type { EditorToolAvailability } from "./interval-editor";
import { ToolButton } from "./tool-button";
import { TouchTimeline, type TouchTimelineHandle, type TouchTimelineProps } from "./touch-timeline";

export const NO_RALLIES_TEXT = "Nessuno scambio rilevato in questo video.";

export interface TouchEditorPanelProps {
  availability: EditorToolAvailability;
  hasSourceIntervals: boolean;
  onTool: (action: EditTool | EditorShortcutAction) => void;
  exportButtons: Omit<ExportButtonsProps, "touch">;
  timeline: Omit<TouchTimelineProps, "ref">;
  timelineRef: Ref<TouchTimelineHandle>;
}

/** The coarse-pointer tools around the touch timeline. */
export function TouchEditorPanel({ availability, hasSourceIntervals, onTool, exportButtons, timeline, timelineRef }: TouchEditorPanelProps) {
  const stroke = 1.7;
  return (
    <div data-slot="touch-editor-panel" className="flex min-w-0 flex-col gap-2 rounded-xl py-2 panel-surface">
      <div className="flex items-center gap-1.5 px-2">
        <ToolButton label="Annulla" iconOnly icon={<Undo2 strokeWidth={stroke} />} disabled={!availability.undo} onClick={() => onTool("undo")} />
        <ToolButton label="Ripristina" iconOnly icon={<Redo2 strokeWidth={stroke} />} disabled={!availability.redo} onClick={() => onTool("redo")} />
        <ToolButton label="Nuovo intervallo" iconOnly icon={<Plus strokeWidth={stroke} />} disabled={!availability.insert} onClick={() => onTool("insert")} />
        <div className="flex-1" />
        <ExportButtons touch {...exportButtons} />
      </div>
      {!hasSourceIntervals && <p className="px-3 text-callout text-muted-foreground">{NO_RALLIES_TEXT}</p>}
      <TouchTimeline ref={timelineRef} {...timeline} />
      <div className="flex items-center gap-1.5 px-2">
        <ToolButton
          label="Inizia qui"
          icon={<ArrowLeftToLine strokeWidth={stroke} />}
          disabled={!availability.setStart}
          onClick={() => onTool("setStart")}
          className="flex-1"
        />
        <ToolButton
          label="Finisci qui"
          icon={<ArrowRightToLine strokeWidth={stroke} />}
          disabled={!availability.setEnd}
          onClick={() => onTool("setEnd")}
          className="flex-1"
        />
        <ToolButton label="Dividi" iconOnly icon={<SplitIcon strokeWidth={stroke} />} disabled={!availability.split} onClick={() => onTool("split")} />
        <ToolButton label="Elimina" iconOnly icon={<Trash2 strokeWidth={stroke} />} disabled={!availability.delete} onClick={() => onTool("delete")} />
      </div>
    </div>
  );
}
