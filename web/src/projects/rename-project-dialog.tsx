"use client";
// The dialog that renames a project.

import * as React from "react";

import { EMPTY_NAME_TEXT, RENAME_FAILED_TEXT, renameOutcome } from "@/projects/rename-outcome";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";

export interface RenameProjectDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  currentName: string;
  /** Saves the name; answers whether it was saved. */
  onConfirm: (name: string) => Promise<boolean>;
}

export function RenameProjectDialog({ open, onOpenChange, currentName, onConfirm }: RenameProjectDialogProps) {
  const [text, setText] = React.useState(currentName);
  const [error, setError] = React.useState<string | null>(null);
  const [busy, setBusy] = React.useState(false);
  const input = React.useRef<HTMLInputElement>(null);

  React.useEffect(() => {
    if (!open) return;
    setText(currentName);
    setError(null);
    // After the popup has mounted its field.
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, currentName]);

  const close = (next: boolean) => {
    if (busy) return;
    if (!next) setError(null);
    onOpenChange(next);
  };

  const confirm = async () => {
    if (busy) return;
    const outcome = renameOutcome(currentName, text);
    if (outcome.kind === "empty") {
      setError(EMPTY_NAME_TEXT);
      return;
    }
    if (outcome.kind === "unchanged") {
      onOpenChange(false);
      return;
    }
    setBusy(true);
    let saved: boolean;
    try {
      saved = await onConfirm(outcome.name);
    } catch {
      saved = false;
    }
    setBusy(false);
    if (saved) onOpenChange(false);
    else setError(RENAME_FAILED_TEXT);
  };

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent data-slot="rename-project-dialog">
        <DialogHeader>
          <DialogTitle>Rinomina progetto</DialogTitle>
          <DialogDescription className="sr-only">Modifica il nome del progetto corrente.</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void confirm();
          }}
        >
          <input
            ref={input}
            aria-label="Nome del progetto"
            placeholder="Nome del progetto"
            value={text}
            aria-invalid={error !== null || undefined}
            aria-describedby={error ? "rename-project-error" : undefined}
            onChange={(e) => setText(e.target.value)}
            className="h-9 w-full rounded-lg border border-border bg-border/30 px-3 text-body outline-none focus:border-ring focus:ring-3 focus:ring-ring/50 aria-[invalid=true]:border-destructive"
          />
          {error && (
            <p id="rename-project-error" className="text-caption text-destructive">
              {error}
            </p>
          )}
        </form>
        <DialogFooter>
          <Button variant="outline" onClick={() => close(false)}>
            Annulla
          </Button>
          <Button disabled={busy || text.trim() === ""} onClick={() => void confirm()}>
            Conferma
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
