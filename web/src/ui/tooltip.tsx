"use client";
// The kit's tooltips on Base UI's, and key caps.

import { Tooltip as BaseTooltip } from "@base-ui/react/tooltip";
import * as React from "react";

import { cn, type KitProps } from "@/ui/cn";
import { FLOATING_MOTION } from "@/ui/motion";

/** Sets the opening delay of the tooltips inside it (0 unless given). */
export function TooltipProvider({ delay = 0, ...props }: React.ComponentProps<typeof BaseTooltip.Provider>) {
  return <BaseTooltip.Provider data-slot="tooltip-provider" delay={delay} {...props} />;
}

export function Tooltip(props: React.ComponentProps<typeof BaseTooltip.Root>) {
  return <BaseTooltip.Root data-slot="tooltip" {...props} />;
}

export function TooltipTrigger(props: React.ComponentProps<typeof BaseTooltip.Trigger>) {
  return <BaseTooltip.Trigger data-slot="tooltip-trigger" {...props} />;
}

export type TooltipContentProps = KitProps<React.ComponentProps<typeof BaseTooltip.Popup>> &
  Pick<React.ComponentProps<typeof BaseTooltip.Positioner>, "side" | "sideOffset" | "align" | "alignOffset">;

/** Light bubble above its trigger with an arrow; key caps inside it use data-slot "kbd". */
export function TooltipContent({ side = "top", sideOffset = 4, align = "center", alignOffset = 0, className, children, ...props }: TooltipContentProps) {
  return (
    <BaseTooltip.Portal data-slot="tooltip-portal">
      <BaseTooltip.Positioner data-slot="tooltip-positioner" className="z-50" side={side} sideOffset={sideOffset} align={align} alignOffset={alignOffset}>
        <BaseTooltip.Popup
          data-slot="tooltip-content"
          className={cn(
            "relative flex w-fit max-w-80 items-center gap-1.5 rounded-md bg-foreground px-3 py-1.5 text-caption",
            "text-background has-[[data-slot=kbd]:last-child]:pr-1.5",
            "[&_[data-slot=kbd]]:relative [&_[data-slot=kbd]]:z-10 [&_[data-slot=kbd]]:rounded-sm",
            FLOATING_MOTION,
            className,
          )}
          {...props}
        >
          {children}
          <BaseTooltip.Arrow
            data-slot="tooltip-arrow"
            className={cn(
              "size-2.5 rotate-45 bg-foreground",
              "data-[side=top]:-bottom-1 data-[side=bottom]:-top-1 data-[side=left]:-right-1 data-[side=right]:-left-1",
            )}
          />
        </BaseTooltip.Popup>
      </BaseTooltip.Positioner>
    </BaseTooltip.Portal>
  );
}

/** A key cap inside a tooltip or a label. */
export function Kbd({ className, ...props }: React.ComponentProps<"kbd">) {
  return (
    <kbd
      data-slot="kbd"
      className={cn("inline-flex h-5 min-w-5 items-center justify-center rounded-sm bg-background/10 px-1 font-mono text-caption", className)}
      {...props}
    />
  );
}
