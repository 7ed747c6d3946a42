"use client";
// The product mark's menu: the analysis engines with their measures, the engine choice and test,
// the usage-statistics switch and the version.

import * as React from "react";

import { appVersion } from "@/bridge/app-info";
import { isInsideShell } from "@/bridge/shell";
import { chooseEngine, engineFor, initEngineSelection, retest, type EngineName } from "@/runs/engine-selection-store";
import { analyticsAvailable, getConsent, getServerConsent, setConsent, subscribeConsent } from "@/frame/consent-store";
import { engineItems, menuStatus, selectedEngine, type EngineItemView } from "@/frame/engine-menu-text";
import { versionLabel } from "@/frame/update-store";
import { useEngineTestState } from "@/frame/use-engine-test-state";
import { cn } from "@/ui/cn";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/ui/dropdown-menu";
import { VelmoraSymbol } from "@/ui/velmora-symbol";

export type EngineMenuVariant = "titlebar" | "drawer";

/** The application's version, read once inside the application; null until known. */
function useAppVersion(): string | null {
  const [version, setVersion] = React.useState<string | null>(null);
  React.useEffect(() => {
    if (!isInsideShell()) return;
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      (error: unknown) => console.warn("[EngineMenu] version not available:", error),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

// Inside a highlighted item (accent background) the muted and emerald texts take the item's
// own text colour.
const ON_HIGHLIGHT = "group-data-[highlighted]:text-accent-foreground/75";

function EngineItem({ item }: { item: EngineItemView }) {
  return (
    <DropdownMenuRadioItem value={item.engine} disabled={item.disabled} closeOnClick={false} className="group items-start">
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex items-center gap-2">
          <span className="font-medium">{item.name}</span>
          {item.recommended && (
            <span
              className={cn(
                "rounded-sm bg-emerald-500/15 px-1.5 py-px text-caption text-emerald-400",
                "group-data-[highlighted]:bg-background/15 group-data-[highlighted]:text-accent-foreground",
              )}
            >
              Consigliato
            </span>
          )}
          <span className={cn("ml-auto text-caption tabular-nums text-muted-foreground", ON_HIGHLIGHT)}>{item.figure}</span>
        </div>
        <span className={cn("truncate text-caption text-muted-foreground", ON_HIGHLIGHT)}>{item.detail}</span>
      </div>
    </DropdownMenuRadioItem>
  );
}

/** The menu of the product mark: the analysis engines with their measures and the
 *  recommendation, the engine choice, the engine test, the usage-statistics switch and the
 *  version. */
export function EngineMenu({ variant = "titlebar" }: { variant?: EngineMenuVariant }) {
  const state = useEngineTestState();
  const version = useAppVersion();
  const consent = React.useSyncExternalStore(subscribeConsent, getConsent, getServerConsent);
  const [analytics, setAnalytics] = React.useState(false);
  React.useEffect(() => {
    initEngineSelection();
    setAnalytics(analyticsAvailable());
  }, []);

  const inUse = engineFor();
  const items = engineItems(state);
  const status = menuStatus(state, inUse);
  const drawer = variant === "drawer";

  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        aria-label="Engine di analisi"
        data-slot="engine-menu-trigger"
        // The title bar's double click maximises the window; not from here.
        onDoubleClick={(event) => event.stopPropagation()}
        className={cn(
          "inline-flex shrink-0 items-center font-medium tracking-tight text-foreground outline-none select-none",
          "focus-visible:ring-2 focus-visible:ring-ring/50",
          drawer ? "min-h-11 gap-3 rounded-lg px-1 text-title" : "h-full gap-2 px-3 text-callout hover:text-[#A0A0A5]",
        )}
      >
        <VelmoraSymbol size={drawer ? 24 : 14} />
        Velmora
      </DropdownMenuTrigger>
      <DropdownMenuContent data-slot="engine-menu" align="start" sideOffset={drawer ? 6 : 2} className="w-80 max-w-[calc(100vw-24px)]">
        <DropdownMenuRadioGroup value={selectedEngine(state, inUse)} onValueChange={(value: EngineName) => void chooseEngine(value)}>
          <DropdownMenuLabel>Engine di analisi</DropdownMenuLabel>
          {items.map((item) => (
            <EngineItem key={item.engine} item={item} />
          ))}
        </DropdownMenuRadioGroup>
        <DropdownMenuSeparator />
        <div data-slot="engine-menu-status" className="flex flex-col gap-0.5 px-1.5 py-1 text-caption text-muted-foreground">
          <p>
            In uso: <span className="text-foreground">{status.inUse}</span>
            {status.inUseSuffix}
          </p>
          <p>{status.detail}</p>
        </div>
        {status.repeatLabel !== null && (
          <DropdownMenuItem closeOnClick={false} disabled={status.repeatDisabled} onClick={() => void retest()}>
            {status.repeatLabel}
          </DropdownMenuItem>
        )}
        {analytics && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuCheckboxItem
              checked={consent === "granted"}
              closeOnClick={false}
              onCheckedChange={(checked) => setConsent(checked ? "granted" : "denied")}
            >
              Statistiche anonime d'uso
            </DropdownMenuCheckboxItem>
          </>
        )}
        {version !== null && (
          <>
            <DropdownMenuSeparator />
            <p data-slot="engine-menu-version" className="px-1.5 py-1 text-caption text-muted-foreground">
              {versionLabel(version)}
            </p>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
