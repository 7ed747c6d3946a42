"use client";
// A project's first screen: choosing the match video.

import { Loader2Icon, UploadIcon } from "lucide-react";

import { ErrorBox } from "@/projects/error-box";
import { Button } from "@/ui/button";

export interface VideoChoiceProps {
  /** Shown as the heading while loading; null when not loading. */
  loadingLabel: string | null;
  error: string | null;
  sourceUnavailable: boolean;
  onPick: () => void;
}

/** The first screen of a project: choose the match video. */
export function VideoChoice({ loadingLabel, error, sourceUnavailable, onPick }: VideoChoiceProps) {
  const loading = loadingLabel !== null;
  const heading = sourceUnavailable ? "Il video non è più disponibile" : (loadingLabel ?? "Scegli il video della partita");
  return (
    <div data-slot="video-choice" className="m-auto flex w-full max-w-[420px] flex-col items-center gap-4 text-center">
      <div className="flex size-20 items-center justify-center rounded-2xl border bg-border/30 text-muted-foreground">
        {loading ? <Loader2Icon className="size-7 animate-spin" aria-hidden="true" /> : <UploadIcon className="size-7" aria-hidden="true" />}
      </div>
      <h2 className="text-title text-strong">{heading}</h2>
      {sourceUnavailable && (
        <p className="text-callout text-muted-foreground">Il file è stato spostato, rinominato o eliminato. Sceglilo di nuovo per continuare.</p>
      )}
      <Button className="h-(--btn-primary-h) min-w-40 bg-accent text-accent-foreground hover:bg-accent-soft" disabled={loading} onClick={onPick}>
        {sourceUnavailable ? "Scegli di nuovo" : "Scegli video"}
      </Button>
      {error && !sourceUnavailable && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
