// The button that opens the project drawer on layouts without the static sidebar.
import { cn } from "@/ui/cn";

/** Opens the project drawer on layouts without the static sidebar: three lines of 22, 17 and
 *  12 px. */
export function SidebarToggle({ onClick, className }: { onClick: () => void; className?: string }) {
  return (
    <button
      type="button"
      data-slot="sidebar-toggle"
      aria-label="Apri menu progetti"
      onClick={onClick}
      className={cn(
        "-ml-2 flex size-11 shrink-0 flex-col items-start justify-center gap-[5px] rounded-lg pl-2.5 outline-none",
        "hover:bg-border/50 focus-visible:ring-2 focus-visible:ring-ring/50 desk:hidden",
        className,
      )}
    >
      <span className="h-0.5 w-[22px] rounded-full bg-foreground" />
      <span className="h-0.5 w-[17px] rounded-full bg-foreground" />
      <span className="h-0.5 w-3 rounded-full bg-foreground" />
    </button>
  );
}
