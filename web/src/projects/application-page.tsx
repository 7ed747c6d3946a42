"use client";

import * as React from "react";

import { appVersion } from "@/bridge/app-info";
import { getProjects } from "@/bridge/commands";
import { isInsideShell } from "@/bridge/shell";
import { projectCountLabel } from "@/projects/project-count";
import { AnalyticsConsentDialog } from "@/shell/analytics-consent-dialog";
import { EngineMenu } from "@/shell/engine-menu";
import { ModelPreparationIndicator } from "@/shell/model-preparation-indicator";
import { errorText } from "@/ui/error-text";
import { VelmoraSymbol } from "@/ui/velmora-symbol";

type Load = { kind: "loading" } | { kind: "outside" } | { kind: "ready"; count: number } | { kind: "failed"; text: string };

/** The application page: the sidebar with the project list and the project area. The screens
 *  that fill them arrive one by one; until then the page shows where they go. */
export function ApplicationPage() {
  const [load, setLoad] = React.useState<Load>({ kind: "loading" });
  const [version, setVersion] = React.useState<string | null>(null);

  React.useEffect(() => {
    if (!isInsideShell()) {
      setLoad({ kind: "outside" });
      return;
    }
    let live = true;
    getProjects().then(
      (projects) => live && setLoad({ kind: "ready", count: projects.length }),
      (error: unknown) => live && setLoad({ kind: "failed", text: errorText(error) }),
    );
    appVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div data-slot="application-page" className="flex min-h-0 flex-1">
      <aside
        data-slot="sidebar"
        className="flex w-72 shrink-0 flex-col gap-4 border-r bg-background px-4 pt-4 pb-3"
      >
        <div className="flex h-8 items-center gap-2 text-strong touch:h-11" data-velmora-drag-region>
          <div className="flex items-center gap-2 touch:hidden">
            <VelmoraSymbol size={18} />
            <span className="text-headline">Velmora Studio</span>
          </div>
          {/* On touch layouts there is no title bar: the engine menu is here. */}
          <div className="hidden touch:flex">
            <EngineMenu variant="drawer" />
          </div>
          <div className="flex-1" />
          <ModelPreparationIndicator />
        </div>
        <p data-slot="project-count" className="text-callout text-muted-foreground">
          {load.kind === "ready" && projectCountLabel(load.count)}
          {load.kind === "outside" && "Fuori dall’applicazione"}
          {load.kind === "failed" && `Progetti non disponibili: ${load.text}`}
        </p>
        <div className="flex-1" />
        <p className="text-caption text-muted-foreground">{version ? `Versione ${version}` : "\u00a0"}</p>
      </aside>
      <main data-slot="project-area" className="flex min-w-0 flex-1 flex-col items-center justify-center gap-3 p-8">
        <h1 className="text-display text-strong">Velmora Studio</h1>
        <p className="text-body text-muted-foreground">Analisi locale · Privacy nativa</p>
        <p className="max-w-md text-center text-callout text-muted-foreground">
          Qui compariranno il progetto scelto, l’area di gioco, l’analisi e l’editor degli scambi.
        </p>
      </main>
      <AnalyticsConsentDialog />
    </div>
  );
}
