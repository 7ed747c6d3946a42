// The kit's determinate progress bar.
import * as React from "react";

import { cn } from "@/ui/cn";

export interface ProgressBarProps extends Omit<React.ComponentProps<"div">, "children"> {
  /** Percent, 0..100. */
  value: number;
  fillClassName?: string;
}

/** A determinate progress track whose fill follows `value`. The width eases out: a value that
 *  changes on every frame restarts the transition each time, and a curve that starts flat would
 *  never leave the start. */
export function ProgressBar({ value, className, fillClassName, ...props }: ProgressBarProps) {
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
      className={cn("h-1.5 w-full overflow-hidden rounded-full bg-border", className)}
      {...props}
    >
      <div className={cn("h-full rounded-full bg-accent transition-[width] duration-300 ease-out", fillClassName)} style={{ width: `${value}%` }} />
    </div>
  );
}
