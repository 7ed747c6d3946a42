// The brand mark.
import { cn } from "@/ui/cn";

export interface VelmoraSymbolProps {
  size?: number;
  className?: string;
}

/** The brand mark: a rounded square holding a "V" in the current text colour, and the accent ball. */
export function VelmoraSymbol({ size = 16, className }: VelmoraSymbolProps) {
  return (
    <svg
      data-slot="velmora-symbol"
      aria-hidden="true"
      focusable="false"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      className={cn("shrink-0", className)}
    >
      <rect x="1.5" y="1.5" width="21" height="21" rx="6" stroke="currentColor" strokeWidth="2" />
      <path d="M6.5 7.5 L11 17 L15.5 7.5" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" />
      <circle cx="17.25" cy="15.75" r="2.25" fill="var(--accent)" />
    </svg>
  );
}
