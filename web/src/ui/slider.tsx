"use client";
// The kit's slider on Base UI's.

import { Slider as BaseSlider } from "@base-ui/react/slider";
import * as React from "react";

import { cn, type KitProps } from "@/ui/cn";

export type SliderProps = KitProps<React.ComponentProps<typeof BaseSlider.Root>>;

/** One thumb per value; two (at the minimum and the maximum) when neither value list is given. */
export function Slider({ className, value, defaultValue, min = 0, max = 100, ...props }: SliderProps) {
  const values = React.useMemo(() => {
    const given = value ?? defaultValue;
    if (Array.isArray(given)) return given;
    if (typeof given === "number") return [given];
    return [min, max];
  }, [value, defaultValue, min, max]);

  return (
    <BaseSlider.Root
      data-slot="slider"
      className={cn("data-[orientation=horizontal]:w-full data-[orientation=vertical]:h-full", className)}
      value={value}
      defaultValue={value === undefined && defaultValue === undefined ? [min, max] : defaultValue}
      min={min}
      max={max}
      thumbAlignment="edge"
      {...props}
    >
      <BaseSlider.Control
        data-slot="slider-control"
        className={cn(
          "relative flex touch-none items-center select-none data-[disabled]:opacity-50",
          "data-[orientation=horizontal]:w-full data-[orientation=vertical]:h-full data-[orientation=vertical]:flex-col",
        )}
      >
        <BaseSlider.Track
          data-slot="slider-track"
          className={cn(
            "relative grow overflow-hidden rounded-full bg-border select-none",
            "data-[orientation=horizontal]:h-1 data-[orientation=horizontal]:w-full",
            "data-[orientation=vertical]:h-full data-[orientation=vertical]:w-1",
          )}
        >
          <BaseSlider.Indicator
            data-slot="slider-range"
            className="bg-foreground select-none data-[orientation=horizontal]:h-full data-[orientation=vertical]:w-full"
          />
        </BaseSlider.Track>
        {values.map((_, index) => (
          <BaseSlider.Thumb
            key={index}
            index={index}
            data-slot="slider-thumb"
            className={cn(
              "relative block size-3 shrink-0 rounded-full border border-ring bg-white select-none",
              "transition-[color,box-shadow] outline-none after:absolute after:-inset-2",
              "hover:ring-3 hover:ring-ring/50 focus-visible:ring-3 focus-visible:ring-ring/50",
              "active:ring-3 active:ring-ring/50 data-[dragging]:ring-3 data-[dragging]:ring-ring/50",
              "data-[disabled]:pointer-events-none",
            )}
          />
        ))}
      </BaseSlider.Control>
    </BaseSlider.Root>
  );
}
