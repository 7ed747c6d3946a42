"use client";
// The question before a project is analysed again.

import { Loader2Icon } from "lucide-react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";

export interface ReanalyzeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
  /** While the re-analysis is prepared the dialog cannot be dismissed. */
  busy: boolean;
}

export function ReanalyzeDialog({ open, onOpenChange, onConfirm, busy }: ReanalyzeDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <DialogContent data-slot="reanalyze-dialog" showCloseButton={!busy}>
        <DialogHeader>
          <DialogTitle>Ri-analizzare il progetto?</DialogTitle>
          <DialogDescription>
            I risultati dell&apos;analisi attuale e le modifiche fatte nell&apos;Editor verranno persi. Il video e l&apos;area di gioco restano salvati: potrai
            correggere l&apos;area e avviare una nuova analisi.
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
            Annulla
          </Button>
          <Button variant="destructive" disabled={busy} onClick={onConfirm}>
            {busy && <Loader2Icon className="animate-spin" />}
            Ri-analizza
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
