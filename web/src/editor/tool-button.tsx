"use client";
// The outline tool button of the touch editor's panel.

import type * as React from "react";

import { cn } from "@/ui/cn";

export interface ToolButtonProps {
  label: string;
  icon: React.ReactNode;
  /** Only the icon is shown (the label stays the accessible name). */
  iconOnly?: boolean;
  disabled?: boolean;
  onClick: () => void;
  className?: string;
}

/** A 44 px outline button of the touch panel. */
export function ToolButton({ label, icon, iconOnly = false, disabled = false, onClick, className }: ToolButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        "flex h-11 shrink-0 items-center justify-center gap-1.5 rounded-lg border bg-border/30 text-callout font-medium",
        "outline-none focus-visible:ring-3 focus-visible:ring-ring/50 active:scale-[0.96] disabled:opacity-40",
        "[&_svg]:size-5 [&_svg]:shrink-0",
        iconOnly ? "w-11" : "min-w-0 px-3",
        className,
      )}
    >
      {icon}
      {!iconOnly && <span className="truncate">{label}</span>}
    </button>
  );
}
