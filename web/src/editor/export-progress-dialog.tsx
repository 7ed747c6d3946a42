"use client";
// The export's modal progress: stage, percent and bar, and the error after a failure.

import { CircleX, Download } from "lucide-react";
import { useEffect, useRef } from "react";

import type { ExportProgress } from "@/bridge/types/export";
import { Button } from "@/ui/button";
import { cn } from "@/ui/cn";

import { exportPercent, exportStageTitle } from "./export-names";

export interface ExportProgressBarProps {
  progress: ExportProgress | null;
  failed: boolean;
}

/** The label, the percent (or "—") and the track, filled or sliding while the percent is unknown. */
export function ExportProgressBar({ progress, failed }: ExportProgressBarProps) {
  const percent = exportPercent(progress);
  return (
    <div className="flex flex-col gap-2" data-slot="export-progress-bar">
      <div className="flex items-end justify-between">
        <span className="text-caption tracking-wider text-muted-foreground uppercase">{failed ? "Errore" : "Avanzamento"}</span>
        <span className="text-title font-medium text-strong tabular-nums">{percent === null ? "—" : `${Math.round(percent)}%`}</span>
      </div>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent === null ? undefined : Math.round(percent)}
        className="relative h-1 overflow-hidden rounded-full bg-border"
      >
        {percent === null ? (
          <div className="export-progress-slide absolute inset-y-0 left-0 rounded-full bg-accent" />
        ) : (
          <div className="h-full rounded-full bg-accent transition-[width] duration-200 ease-out" style={{ width: `${percent}%` }} />
        )}
      </div>
    </div>
  );
}

export interface ExportProgressDialogProps {
  open: boolean;
  progress: ExportProgress | null;
  error: string | null;
  onClose: () => void;
}

/** The modal progress of an export; after a failure it shows the error and "Chiudi". */
export function ExportProgressDialog({ open, progress, error, onClose }: ExportProgressDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const failed = error !== null;

  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus();
    return () => previous?.focus();
  }, [open]);
  useEffect(() => {
    if (failed) closeButton.current?.focus();
  }, [failed]);

  if (!open) return null;
  const title = failed ? "Esportazione non riuscita" : exportStageTitle(progress?.stage ?? "probe");
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Esportazione video"
      data-slot="export-progress-dialog"
      className="fixed inset-0 z-[1100] flex items-center justify-center bg-background/80 backdrop-blur-md"
    >
      <div
        ref={panel}
        tabIndex={-1}
        className={cn(
          "mx-4 flex max-h-[calc(100vh-2rem)] w-full max-w-[28rem] flex-col gap-6 overflow-y-auto rounded-2xl border",
          "bg-surface p-7 shadow-[0_24px_60px_rgba(0,0,0,0.55)] outline-none",
        )}
      >
        <div className="flex items-center gap-3">
          <div className="flex size-10 shrink-0 items-center justify-center rounded-lg border bg-background text-accent">
            {failed ? <CircleX className="size-5" strokeWidth={1.7} /> : <Download className="size-5" strokeWidth={1.7} />}
          </div>
          <div className="flex min-w-0 flex-col gap-0.5">
            <h2 className="text-headline text-strong">{title}</h2>
            <p className="text-caption text-muted-foreground">
              {failed ? "L'esportazione si è interrotta prima di completare." : "Non chiudere l'app: i segmenti sono in fase di scrittura su disco."}
            </p>
          </div>
        </div>
        <ExportProgressBar progress={progress} failed={failed} />
        {failed && (
          <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-caption leading-relaxed text-destructive/90">
            {error}
          </div>
        )}
        <div className="flex justify-end">
          {failed ? (
            <Button ref={closeButton} variant="outline" size="lg" onClick={onClose}>
              Chiudi
            </Button>
          ) : (
            <span className="text-caption text-muted-foreground tabular-nums">{progress ? `${progress.current}/${progress.total}` : "Inizio..."}</span>
          )}
        </div>
      </div>
    </div>
  );
}
