"use client";
// The window's title bar: drag areas, the engine menu, the update button and the window controls.

import { CopyIcon, MinusIcon, SquareIcon, XIcon } from "lucide-react";
import * as React from "react";

import { isInsideShell } from "@/bridge/shell";
import { platformKind, type PlatformKind } from "@/frame/platform-kind";
import { UpdateButton } from "@/frame/update-button";
import { runWindowCommand, watchWindowMaximized } from "@/frame/window-state";
import { cn } from "@/ui/cn";

const noSubscription = () => () => {};

/** The platform kind; null while the page is pre-rendered or hydrating. */
function usePlatformKind(): PlatformKind | null {
  return React.useSyncExternalStore(
    noSubscription,
    () => platformKind(),
    () => null,
  );
}

/** Whether the window is maximised (false at first). */
export function useWindowState(): boolean {
  const [maximized, setMaximized] = React.useState(false);
  React.useEffect(() => watchWindowMaximized(setMaximized), []);
  return maximized;
}

const DRAG = { "data-velmora-drag-region": "" };

function WindowButton({ label, onClick, danger = false, children }: { label: string; onClick: () => void; danger?: boolean; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={cn(
        "inline-flex h-full w-10 shrink-0 items-center justify-center text-[#A0A0A5] outline-none",
        "transition-colors hover:text-foreground focus-visible:text-foreground [&_svg]:size-4",
        danger ? "hover:bg-[#EF4444]" : "hover:bg-[#1C1C1F]",
      )}
    >
      {children}
    </button>
  );
}

/** The window's own title bar: drag areas, the engine menu (`menu`), the update button and, on
 *  platforms other than macOS and iOS, the minimise, maximise and close buttons. */
export function TitleBar({ menu }: { menu?: React.ReactNode }) {
  const kind = usePlatformKind();
  const maximized = useWindowState();
  const drag = kind === "ios" ? {} : DRAG;

  const onDoubleClick = (event: React.MouseEvent) => {
    if (kind === "ios" || !isInsideShell()) return;
    if ((event.target as Element).closest("button")) return;
    // Handled here: the shell's drag-region support leaves this double click alone.
    event.preventDefault();
    void runWindowCommand("toggle_maximize_window");
  };

  return (
    <header
      data-slot="title-bar"
      className="flex h-[calc(2rem+env(safe-area-inset-top))] shrink-0 items-stretch border-b bg-background pt-[env(safe-area-inset-top)] select-none touch:hidden"
      onDoubleClick={onDoubleClick}
      {...drag}
    >
      <div data-slot="title-bar-start" className="flex items-stretch" {...drag}>
        {kind === "mac" && <div data-slot="title-bar-traffic-lights" className="w-[72px] shrink-0" {...DRAG} />}
        {menu}
      </div>
      <div data-slot="title-bar-drag" className="flex-1" {...drag} />
      {kind !== null && kind !== "ios" && (
        <div className={cn("flex items-center", kind === "mac" ? "mr-2" : "mr-1")}>
          <UpdateButton />
        </div>
      )}
      {kind === "other" && (
        <div data-slot="window-controls" className="flex items-stretch">
          <WindowButton label="Riduci a icona" onClick={() => void runWindowCommand("minimize_window")}>
            <MinusIcon />
          </WindowButton>
          <WindowButton label={maximized ? "Ripristina finestra" : "Ingrandisci finestra"} onClick={() => void runWindowCommand("toggle_maximize_window")}>
            {maximized ? <CopyIcon /> : <SquareIcon />}
          </WindowButton>
          <WindowButton label="Chiudi finestra" danger onClick={() => void runWindowCommand("close_window")}>
            <XIcon />
          </WindowButton>
        </div>
      )}
    </header>
  );
}
