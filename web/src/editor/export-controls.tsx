"use client";
// The export buttons ("Esporta" and its menu with "Esporta segmenti") and the question before a
// partial export.

import { ChevronDown, Download } from "lucide-react";

import { Button } from "@/ui/button";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/ui/dropdown-menu";

export interface ExportButtonsProps {
  /** The touch form: an accent pill at the end of the touch panel's top row. */
  touch?: boolean;
  /** Exports are possible. */
  enabled: boolean;
  /** "Esporta segmenti" has something to export (a selection, or the interval under the playhead). */
  segmentsEnabled: boolean;
  onExport: () => void;
  onExportSegments: () => void;
  className?: string;
}

/** "Esporta" and the menu with "Esporta segmenti". */
export function ExportButtons({ touch = false, enabled, segmentsEnabled, onExport, onExportSegments, className }: ExportButtonsProps) {
  const trigger = touch ? (
    <DropdownMenuTrigger
      aria-label="Apri menu esportazione"
      disabled={!enabled}
      className="flex h-11 w-11 items-center justify-center border-l border-background/30 bg-accent text-background outline-none hover:bg-accent-soft disabled:opacity-40"
    >
      <ChevronDown className="size-5" strokeWidth={1.7} />
    </DropdownMenuTrigger>
  ) : (
    <DropdownMenuTrigger
      render={<Button variant="outline" size="icon-lg" className="rounded-none border-0 border-l" />}
      aria-label="Apri menu esportazione"
      disabled={!enabled}
    >
      <ChevronDown strokeWidth={1.7} />
    </DropdownMenuTrigger>
  );
  return (
    <div data-slot="export-buttons" className={cn("flex shrink-0 overflow-hidden", touch ? "h-11 rounded-full" : "rounded-lg border", className)}>
      {touch ? (
        <button
          type="button"
          aria-label="Esporta"
          disabled={!enabled}
          onClick={onExport}
          className="flex h-11 items-center gap-1.5 bg-accent px-4 text-headline font-semibold text-background outline-none hover:bg-accent-soft disabled:opacity-40"
        >
          <Download className="size-5" strokeWidth={1.7} />
          Esporta
        </button>
      ) : (
        <Button variant="outline" size="lg" aria-label="Esporta" disabled={!enabled} onClick={onExport} className="rounded-none border-0">
          <Download strokeWidth={1.7} />
          Esporta
        </Button>
      )}
      <DropdownMenu>
        {trigger}
        <DropdownMenuContent align="end">
          <DropdownMenuItem disabled={!segmentsEnabled} onClick={onExportSegments}>
            Esporta segmenti
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

export interface ExportConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
}

/** The question before a partial export; any other way of dismissing it counts as "Annulla". */
export function ExportConfirmDialog({ open, onOpenChange, onConfirm }: ExportConfirmDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Esporta segmenti selezionati</DialogTitle>
          <DialogDescription>Sei sicuro di voler esportare solo i segmenti selezionati?</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Annulla
          </Button>
          <Button
            onClick={() => {
              onOpenChange(false);
              onConfirm();
            }}
          >
            Esporta
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
