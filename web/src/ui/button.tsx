// The kit's button with its variants and sizes.
import * as React from "react";

import { cn } from "@/ui/cn";

export type ButtonVariant = "default" | "outline" | "secondary" | "ghost" | "destructive" | "link";
export type ButtonSize = "default" | "xs" | "sm" | "lg" | "icon" | "icon-xs" | "icon-sm" | "icon-lg";

const BASE =
  "inline-flex shrink-0 items-center justify-center whitespace-nowrap rounded-lg border border-transparent " +
  "text-callout font-medium outline-none transition-[color,background-color,border-color,box-shadow] select-none " +
  "focus-visible:border-ring focus-visible:ring-3 focus-visible:ring-ring/50 " +
  "[&:not([aria-haspopup])]:active:translate-y-px " +
  "disabled:pointer-events-none disabled:opacity-50 " +
  "aria-[invalid=true]:border-destructive aria-[invalid=true]:ring-3 aria-[invalid=true]:ring-destructive/20 " +
  "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4";

const VARIANTS: Record<ButtonVariant, string> = {
  default: "bg-primary text-primary-foreground hover:bg-primary/80",
  outline: "border-border bg-border/30 hover:bg-border/50",
  secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
  ghost: "hover:bg-border/50",
  destructive: "bg-destructive/20 text-destructive hover:bg-destructive/30",
  link: "text-foreground underline-offset-4 hover:underline",
};

const SIZES: Record<ButtonSize, string> = {
  default: "h-8 gap-1.5 px-2.5",
  xs: "h-6 gap-1 px-2 text-caption [&_svg:not([class*='size-'])]:size-3",
  sm: "h-7 gap-1 px-2.5 text-caption rounded-[min(var(--radius-md),12px)] [&_svg:not([class*='size-'])]:size-3.5",
  lg: "h-9 gap-1.5 px-3",
  icon: "size-8",
  "icon-xs": "size-6 [&_svg:not([class*='size-'])]:size-3",
  "icon-sm": "size-7",
  "icon-lg": "size-9",
};

/** The classes of a kit button, for elements that look like one without being a Button. */
export function buttonVariants({
  variant = "default",
  size = "default",
  className,
}: { variant?: ButtonVariant; size?: ButtonSize; className?: string } = {}): string {
  return cn(BASE, VARIANTS[variant], SIZES[size], className);
}

export interface ButtonProps extends React.ComponentProps<"button"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = "default", size = "default", className, type = "button", ...props }: ButtonProps) {
  return <button data-slot="button" data-variant={variant} data-size={size} type={type} className={buttonVariants({ variant, size, className })} {...props} />;
}
