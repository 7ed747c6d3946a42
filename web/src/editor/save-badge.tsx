"use client";
// The autosave's state shown over the timeline card.

import { Check, CircleAlert, LoaderCircle } from "lucide-react";

import { cn } from "@/ui/cn";

import type { SaveStatus } from "./edit-autosave";

/** The autosave's state over the timeline card; nothing while idle. */
export function SaveBadge({ status, className }: { status: SaveStatus; className?: string }) {
  if (status === "idle") return null;
  const error = status === "error";
  return (
    <div
      data-slot="save-badge"
      data-status={status}
      role="status"
      className={cn(
        "pointer-events-none flex items-center gap-1.5 rounded-full border bg-background/85 px-2.5 py-1 text-caption",
        "tabular-nums backdrop-blur",
        error && "border-destructive/40 text-destructive",
        className,
      )}
    >
      {status === "saving" && (
        <>
          <LoaderCircle className="size-3.5 animate-spin" strokeWidth={1.7} />
          Salvataggio...
        </>
      )}
      {status === "saved" && (
        <>
          <Check className="size-3.5 text-emerald-400" strokeWidth={1.7} />
          Salvato
        </>
      )}
      {error && (
        <>
          <CircleAlert className="size-3.5" strokeWidth={1.7} />
          Errore salvataggio
        </>
      )}
    </div>
  );
}
