"use client";
// A project's analysis screen: preview, progress, time left, pause, resume and retry.

import { Loader2Icon, PauseIcon, PlayIcon, RotateCcwIcon } from "lucide-react";
import * as React from "react";

import { ErrorBox } from "@/projects/error-box";
import type { Roi } from "@/projects/roi-geometry";
import type { ProgressKind } from "@/projects/workspace-state";
import { Button } from "@/ui/button";
import { cn } from "@/ui/cn";
import { ProgressBar } from "@/ui/progress-bar";

export interface AnalysisProgressViewProps {
  kind: ProgressKind;
  percent: number;
  previewImageUrl: string | null;
  roi: Roi | null;
  error: string | null;
  pauseReason: string | null;
  /** The estimate of the time left ("circa 4 min rimanenti"), or null. */
  timeLeft: string | null;
  backgroundSlower: boolean;
  isStarting: boolean;
  isPausing: boolean;
  onPause: () => void;
  onResume: () => void;
  onRetry: () => void;
}

const TITLES: Record<ProgressKind, string> = {
  preparing: "Preparazione del motore…",
  running: "Analisi in corso",
  paused: "Analisi in pausa",
  error: "Analisi interrotta",
};

const ACCENT_BUTTON = "h-(--btn-primary-h) min-w-40 bg-accent text-accent-foreground hover:bg-accent-soft";

/** The analysis draws its own frames in the 640 x 640 letterbox space, with the play area on
 *  them; a frame of the video gets the rectangle drawn over it. */
const LETTERBOX = 640;

/** The preview with the play area drawn over it once the image's size is known. */
function Preview({ url, roi }: { url: string; roi: Roi | null }) {
  const [natural, setNatural] = React.useState<{ width: number; height: number } | null>(null);
  const letterboxed = natural?.width === LETTERBOX && natural.height === LETTERBOX;
  return (
    <div data-slot="analysis-preview" className="relative mx-auto w-fit max-w-full overflow-hidden rounded-xl border bg-black">
      <img
        src={url}
        alt=""
        className="block h-auto max-h-[min(45vh,420px)] w-auto max-w-full"
        onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
      />
      {roi && natural && natural.width > 0 && natural.height > 0 && !letterboxed && (
        <div
          data-slot="analysis-preview-roi"
          className="absolute border-2 border-accent bg-accent/12"
          style={{
            left: `${(roi.x / natural.width) * 100}%`,
            top: `${(roi.y / natural.height) * 100}%`,
            width: `${(roi.width / natural.width) * 100}%`,
            height: `${(roi.height / natural.height) * 100}%`,
          }}
        />
      )}
    </div>
  );
}

/** The analysis screen: preview, percent and bar, the time left, pause, resume and retry. */
export function AnalysisProgressView(props: AnalysisProgressViewProps) {
  const { kind, percent, previewImageUrl, roi, error, pauseReason, timeLeft, backgroundSlower, isStarting, isPausing } = props;
  const active = kind === "running" || kind === "preparing";
  return (
    <div data-slot="analysis-progress" data-kind={kind} className="m-auto flex w-full max-w-[560px] flex-col items-center gap-5 text-center">
      {previewImageUrl && <Preview url={previewImageUrl} roi={roi} />}
      <h2 className="text-title text-strong">{TITLES[kind]}</h2>
      {kind === "preparing" ? (
        <>
          <Loader2Icon role="img" aria-label="Preparazione in corso" className="size-10 animate-spin text-accent" />
          <div role="progressbar" aria-label="Preparazione del motore" className="relative h-1.5 w-full overflow-hidden rounded-full bg-border">
            <div className="progress-indeterminate absolute inset-y-0 rounded-full bg-accent" />
          </div>
        </>
      ) : (
        <>
          <p data-slot="analysis-percent" className="text-display text-strong tabular-nums">
            {percent}%
          </p>
          <ProgressBar value={percent} />
        </>
      )}
      {kind === "running" && (
        <p data-slot="analysis-time-left" className="min-h-[1.4em] text-callout text-muted-foreground">
          {timeLeft ?? ""}
        </p>
      )}
      {kind === "error" && error && <ErrorBox>{error}</ErrorBox>}
      {kind === "paused" && pauseReason && <p className="text-callout text-muted-foreground">In pausa: {pauseReason}.</p>}
      {active && (
        <>
          <p className="text-callout text-muted-foreground">
            {backgroundSlower
              ? "Puoi aprire altri progetti o uscire dall'app: l'analisi continua, più lenta ad app chiusa."
              : "Puoi aprire altri progetti: l'analisi continua."}
          </p>
          <Button variant="outline" className="h-(--btn-primary-h) min-w-40" disabled={isPausing || kind === "preparing"} onClick={props.onPause}>
            <PauseIcon />
            {isPausing ? "Messa in pausa…" : "Metti in pausa"}
          </Button>
        </>
      )}
      {kind === "paused" && (
        <Button className={ACCENT_BUTTON} disabled={isStarting} onClick={props.onResume}>
          {isStarting ? <Loader2Icon className="animate-spin" /> : <PlayIcon />}
          Riprendi
        </Button>
      )}
      {kind === "error" && (
        <Button className={cn(ACCENT_BUTTON)} disabled={isStarting} onClick={props.onRetry}>
          <RotateCcwIcon />
          Riprova
        </Button>
      )}
    </div>
  );
}
