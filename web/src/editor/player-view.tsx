"use client";
// The editor's player: the video with its floating control bar, expanded mode and keys.

import { Maximize, Minimize, Pause, Play, X } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";

import { getShell } from "@/bridge/shell";
import { cn } from "@/ui/cn";

import type { PlayerController } from "./player-controller";
import { RateButton } from "./rate-button";
import { SeekBar } from "./seek-bar";
import { TimeReadout } from "./time-readout";
import { useAutoHide } from "./use-auto-hide";
import { useCoarsePointer } from "./use-coarse-pointer";
import { usePlayerState } from "./use-player";
import { readSourceFrameSeconds } from "./source-frame-rate";
import { usePlayerKeys } from "./use-player-keys";
import { VolumeControl } from "./volume-control";

export interface PlayerViewProps {
  controller: PlayerController;
  /** The video's URL. */
  src: string;
  /** The video element reported an error. */
  onError?: () => void;
}

const TAP_SLOP_PX = 10;
const ROUND_BUTTON =
  "flex shrink-0 items-center justify-center rounded-full text-strong outline-none hover:bg-border/60 focus-visible:ring-3 focus-visible:ring-ring/50";

function setLandscapeLock(locked: boolean): void {
  const shell = getShell();
  if (!shell) return;
  Promise.resolve()
    .then(() => shell.invoke("set_landscape_lock", { locked }))
    .catch((error: unknown) => console.warn("[Velmora] set_landscape_lock failed:", error));
}

/** Keeps the control bar 12 px above the video element's bottom edge inside its container. */
function useVideoBottomGap(video: RefObject<HTMLVideoElement | null>, box: RefObject<HTMLDivElement | null>, active: boolean): number {
  const [gap, setGap] = useState(0);
  useEffect(() => {
    const v = video.current;
    const b = box.current;
    if (!active || !v || !b || typeof ResizeObserver === "undefined") return;
    const measure = () => setGap(Math.max(0, b.getBoundingClientRect().bottom - v.getBoundingClientRect().bottom));
    const observer = new ResizeObserver(measure);
    observer.observe(v);
    observer.observe(b);
    measure();
    return () => observer.disconnect();
  }, [video, box, active]);
  return gap;
}

/** The editor's video with its floating control bar, expanded mode and keys. */
export function PlayerView({ controller, src, onError }: PlayerViewProps) {
  const coarse = useCoarsePointer();
  const { isPlaying } = usePlayerState(controller);
  const [expanded, setExpanded] = useState(false);
  const videoRef = useRef<HTMLVideoElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const expandButton = useRef<HTMLButtonElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const press = useRef<{ id: number; x: number; y: number } | null>(null);
  const wasExpanded = useRef(false);
  const controls = useAutoHide(coarse && isPlaying);
  const bottomGap = useVideoBottomGap(videoRef, boxRef, coarse);
  usePlayerKeys(controller);

  useEffect(() => {
    const video = videoRef.current;
    controller.attach(video);
    return () => controller.detach();
  }, [controller]);

  // The source's declared frame duration, for frame steps that presentation times cannot give.
  useEffect(() => {
    let current = true;
    controller.setSourceFrameSeconds(null);
    void readSourceFrameSeconds(src).then((seconds) => {
      if (current) controller.setSourceFrameSeconds(seconds);
    });
    return () => {
      current = false;
    };
  }, [controller, src]);

  // Focus follows the mode; Escape collapses.
  useEffect(() => {
    if (expanded) closeButton.current?.focus();
    else if (wasExpanded.current) expandButton.current?.focus();
    wasExpanded.current = expanded;
    if (!expanded) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) setExpanded(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [expanded]);

  useEffect(() => {
    if (!(expanded && coarse)) return;
    setLandscapeLock(true);
    return () => setLandscapeLock(false);
  }, [expanded, coarse]);

  const onVideoPointerDown = (e: ReactPointerEvent) => {
    press.current = e.pointerType === "mouse" ? null : { id: e.pointerId, x: e.clientX, y: e.clientY };
  };
  const onVideoPointerUp = (e: ReactPointerEvent) => {
    const start = press.current;
    press.current = null;
    if (!coarse || !start || start.id !== e.pointerId) return;
    if (Math.hypot(e.clientX - start.x, e.clientY - start.y) < TAP_SLOP_PX) controls.toggle();
  };

  const hidden = !controls.visible;
  const fade = cn("transition-opacity duration-200", hidden && "pointer-events-none opacity-0");
  const barPosition = coarse
    ? expanded
      ? {
          left: "calc(env(safe-area-inset-left) + 12px)",
          right: "calc(env(safe-area-inset-right) + 12px)",
          bottom: "calc(env(safe-area-inset-bottom) + 12px)",
        }
      : { bottom: bottomGap + 12 }
    : undefined;

  return (
    <div
      data-slot="player-view"
      role={expanded ? "dialog" : undefined}
      aria-modal={expanded || undefined}
      aria-label={expanded ? "Anteprima a schermo intero" : undefined}
      data-player-expanded={expanded || undefined}
      className={cn(expanded ? "fixed inset-0 z-[1000] flex items-center justify-center" : "contents", expanded && (coarse ? "bg-black" : "bg-black/70"))}
      onClick={(e) => {
        if (expanded && !coarse && e.target === e.currentTarget) setExpanded(false);
      }}
    >
      <div
        className={cn(
          expanded
            ? coarse
              ? "relative h-full w-full"
              : "relative h-[80vh] w-[80vw] overflow-hidden rounded-xl bg-background shadow-[0_24px_60px_rgba(0,0,0,0.6)]"
            : "contents",
        )}
      >
        <div ref={boxRef} className="relative flex h-full w-full items-center justify-center">
          <video
            ref={videoRef}
            src={src}
            playsInline
            preload="metadata"
            crossOrigin="anonymous"
            className="block h-full w-full object-contain"
            onClick={() => {
              if (!coarse) controller.togglePlay();
            }}
            onPointerDown={onVideoPointerDown}
            onPointerUp={onVideoPointerUp}
            onError={() => onError?.()}
          />
          <div
            data-slot="player-controls"
            className={cn(
              "absolute inset-x-3 bottom-3 flex items-center gap-2 rounded-full border bg-background/70 px-2 py-1.5 backdrop-blur sm:inset-x-6 sm:bottom-4",
              fade,
            )}
            style={barPosition}
            onPointerDown={controls.poke}
          >
            <button
              type="button"
              aria-label={isPlaying ? "Metti in pausa" : "Riproduci video"}
              onClick={() => controller.togglePlay()}
              className={cn(ROUND_BUTTON, "size-11 border bg-background/60")}
            >
              {isPlaying ? <Pause className="size-5" strokeWidth={1.7} /> : <Play className="size-5" strokeWidth={1.7} />}
            </button>
            <TimeReadout controller={controller} />
            <SeekBar controller={controller} />
            <VolumeControl controller={controller} />
            <RateButton controller={controller} />
            <button
              ref={expandButton}
              type="button"
              aria-label={expanded ? "Esci dallo schermo intero" : "Schermo intero"}
              onClick={() => setExpanded((x) => !x)}
              className={cn(ROUND_BUTTON, "size-8")}
            >
              {expanded ? <Minimize className="size-4" strokeWidth={1.7} /> : <Maximize className="size-4" strokeWidth={1.7} />}
            </button>
          </div>
        </div>
        {expanded && (
          <button
            ref={closeButton}
            type="button"
            aria-label="Chiudi schermo intero"
            onClick={() => setExpanded(false)}
            onPointerDown={controls.poke}
            className={cn(ROUND_BUTTON, "absolute size-11 border bg-background/70", fade)}
            style={coarse ? { top: "calc(env(safe-area-inset-top) + 12px)", right: "calc(env(safe-area-inset-right) + 12px)" } : { top: 12, right: 12 }}
          >
            <X className="size-5" strokeWidth={1.7} />
          </button>
        )}
      </div>
    </div>
  );
}
