"use client";
// A project's settings menu: rename, re-analyse, the analysis log, details and delete.

import { InfoIcon, PencilIcon, RotateCcwIcon, ScrollTextIcon, SettingsIcon, Trash2Icon } from "lucide-react";

import type { SettingsMenuState } from "@/projects/settings-menu-state";
import { buttonVariants } from "@/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/ui/dropdown-menu";

export interface SettingsMenuProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  state: SettingsMenuState;
  onRename: () => void;
  onReanalyze: () => void;
  onShowLog: () => void;
  onShowDetails: () => void;
  onDelete: () => void;
}

/** A project's settings: rename, re-analyse, the analysis log, details (touch only) and delete. */
export function SettingsMenu({ open, onOpenChange, state, onRename, onReanalyze, onShowLog, onShowDetails, onDelete }: SettingsMenuProps) {
  return (
    <DropdownMenu open={open} onOpenChange={(next) => onOpenChange(next)}>
      <DropdownMenuTrigger
        aria-label="Impostazioni progetto"
        aria-controls="settings-popover"
        className={buttonVariants({ variant: "ghost", size: "icon", className: "size-11 text-muted-foreground hover:text-foreground" })}
      >
        <SettingsIcon className="size-[18px]" />
      </DropdownMenuTrigger>
      <DropdownMenuContent id="settings-popover" align="end" className="w-60">
        <DropdownMenuItem onClick={onRename}>
          <PencilIcon />
          Rinomina
        </DropdownMenuItem>
        <DropdownMenuItem disabled={!state.reanalyze} onClick={onReanalyze}>
          <RotateCcwIcon />
          Rianalizza
        </DropdownMenuItem>
        <DropdownMenuItem disabled={!state.log} onClick={onShowLog}>
          <ScrollTextIcon />
          Log di analisi
        </DropdownMenuItem>
        {state.details !== null && (
          <DropdownMenuItem disabled={!state.details} onClick={onShowDetails}>
            <InfoIcon />
            Dettagli progetto
          </DropdownMenuItem>
        )}
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" onClick={onDelete}>
          <Trash2Icon />
          Elimina progetto
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
