"use client";
// The player's mute button with its volume slider.

import { Volume1, Volume2, VolumeX } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";

import { isIOSPlatform } from "@/bridge/platform";
import { cn } from "@/ui/cn";
import { Slider } from "@/ui/slider";

import type { PlayerController } from "./player-controller";
import { usePlayerState } from "./use-player";

/** The mute button, with a vertical volume slider that shows while the control is hovered or focused. */
export function VolumeControl({ controller }: { controller: PlayerController }) {
  const { volume, muted } = usePlayerState(controller);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [pressed, setPressed] = useState(false);
  const [withSlider] = useState(() => !isIOSPlatform());
  const labelId = useId();

  const release = useRef<(() => void) | null>(null);
  useEffect(() => () => release.current?.(), []);

  // A press inside keeps the slider shown until the pointer is released anywhere.
  const onPointerDown = () => {
    if (release.current) return;
    setPressed(true);
    const end = () => {
      window.removeEventListener("pointerup", end, true);
      window.removeEventListener("pointercancel", end, true);
      release.current = null;
      setPressed(false);
    };
    release.current = end;
    window.addEventListener("pointerup", end, true);
    window.addEventListener("pointercancel", end, true);
  };

  const Icon = muted || volume === 0 ? VolumeX : volume < 0.5 ? Volume1 : Volume2;
  const shown = hovered || focused || pressed;
  return (
    <div
      className="relative shrink-0"
      data-slot="volume-control"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onPointerDown={onPointerDown}
    >
      {withSlider && (
        <div
          data-slot="volume-popover"
          data-open={shown || undefined}
          className={cn(
            "absolute bottom-full left-1/2 mb-2 flex h-28 w-8 -translate-x-1/2 justify-center rounded-full border bg-background/85 py-3 backdrop-blur",
            "transition-opacity duration-150",
            shown ? "opacity-100 delay-0" : "pointer-events-none opacity-0 delay-200",
          )}
        >
          <span id={labelId} className="sr-only">
            Volume
          </span>
          <Slider
            aria-labelledby={labelId}
            orientation="vertical"
            min={0}
            max={100}
            value={[muted ? 0 : Math.round(volume * 100)]}
            onValueChange={(value) => controller.setVolume((Array.isArray(value) ? value[0] : (value as number)) / 100)}
          />
        </div>
      )}
      <button
        type="button"
        aria-label={muted ? "Riattiva audio" : "Disattiva audio"}
        onClick={() => controller.toggleMuted()}
        className="flex size-8 items-center justify-center rounded-full text-strong outline-none hover:bg-border/60 focus-visible:ring-3 focus-visible:ring-ring/50"
      >
        <Icon className="size-4" strokeWidth={1.7} />
      </button>
    </div>
  );
}
