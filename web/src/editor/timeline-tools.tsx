"use client";
// The tools above the desktop timeline: undo and redo, the interval tools and the export buttons.

import { Plus, Redo2, SplitIcon, Trash2, Undo2 } from "lucide-react";
import type * as React from "react";

import { shortcutKey, type ShortcutAction } from "@/bridge/platform";
import { Button } from "@/ui/button";
import { Kbd, Tooltip, TooltipContent, TooltipTrigger } from "@/ui/tooltip";

import type { EditorShortcutAction } from "./editor-shortcuts";
import { ExportButtons, type ExportButtonsProps } from "./export-controls";
import type { EditorToolAvailability } from "./interval-editor";

export const EXPORT_TOOLTIP = "Esporta il montaggio come .mp4";
export const EXPORT_UNAVAILABLE_TOOLTIP = "Esporta disponibile solo dopo l'analisi";
export const EXPORT_SOURCE_MISSING_TOOLTIP = "Esporta non disponibile: il file sorgente non è più disponibile";

const SHORTCUTS: Record<EditorShortcutAction, ShortcutAction> = {
  insert: "add",
  split: "split",
  delete: "delete",
  undo: "undo",
  redo: "redo",
};

const NAMES: Record<EditorShortcutAction, string> = {
  insert: "Nuovo intervallo",
  split: "Dividi",
  delete: "Elimina",
  undo: "Annulla",
  redo: "Ripristina",
};

const ICONS: Record<EditorShortcutAction, React.ReactNode> = {
  insert: <Plus strokeWidth={1.7} />,
  split: <SplitIcon strokeWidth={1.7} />,
  delete: <Trash2 strokeWidth={1.7} />,
  undo: <Undo2 strokeWidth={1.7} />,
  redo: <Redo2 strokeWidth={1.7} />,
};

export interface TimelineToolsProps {
  availability: EditorToolAvailability;
  isMac: boolean;
  onTool: (action: EditorShortcutAction) => void;
  exportButtons: Omit<ExportButtonsProps, "touch">;
  /** Why the export pair is disabled, when it is for another reason than a missing analysis. */
  exportUnavailable?: string | null;
}

function ToolTooltip({ action, isMac, children }: { action: EditorShortcutAction; isMac: boolean; children: React.ReactElement }) {
  return (
    <Tooltip>
      <TooltipTrigger render={children} />
      <TooltipContent>
        {NAMES[action]} <Kbd>{shortcutKey(SHORTCUTS[action], isMac)}</Kbd>
      </TooltipContent>
    </Tooltip>
  );
}

/** The fine-pointer tools: undo and redo, the three list tools, and the export pair. */
export function TimelineTools({ availability, isMac, onTool, exportButtons, exportUnavailable = null }: TimelineToolsProps) {
  const historyButton = (action: "undo" | "redo") => (
    <ToolTooltip action={action} isMac={isMac}>
      <Button variant="ghost" size="icon" aria-label={NAMES[action]} disabled={!availability[action]} onClick={() => onTool(action)} className="rounded-none">
        {ICONS[action]}
      </Button>
    </ToolTooltip>
  );
  return (
    <div className="ml-auto flex flex-wrap items-center justify-end gap-2" data-slot="timeline-tools">
      <div className="flex overflow-hidden rounded-lg border [&>*+*]:border-l">
        {historyButton("undo")}
        {historyButton("redo")}
      </div>
      {(["insert", "split", "delete"] as const).map((action) => (
        <ToolTooltip key={action} action={action} isMac={isMac}>
          <Button variant="outline" disabled={!availability[action]} onClick={() => onTool(action)}>
            {ICONS[action]}
            {NAMES[action]}
          </Button>
        </ToolTooltip>
      ))}
      <Tooltip>
        <TooltipTrigger render={<div />}>
          <ExportButtons {...exportButtons} />
        </TooltipTrigger>
        <TooltipContent>{exportButtons.enabled ? EXPORT_TOOLTIP : (exportUnavailable ?? EXPORT_UNAVAILABLE_TOOLTIP)}</TooltipContent>
      </Tooltip>
    </div>
  );
}
