"use client";
// The project list: a static column on desk layouts, a drawer elsewhere.

import { PlusIcon, XIcon } from "lucide-react";
import * as React from "react";

import { createProject, getProjects } from "@/bridge/commands";
import type { Project } from "@/bridge/types/store";
import { useCoarsePointer } from "@/editor/use-coarse-pointer";
import { ProjectRow } from "@/projects/project-row";
import { sortProjects } from "@/projects/project-list";
import { thumbnailCache } from "@/projects/thumbnail-cache";
import { useDeskLayout } from "@/projects/use-desk-layout";
import { useAnalysisState } from "@/projects/use-analysis-state";
import { NEW_PROJECT_NAME } from "@/projects/workspace-video";
import { resolveProjectStatus } from "@/runs/analysis-run-manager";
import { EngineMenu } from "@/frame/engine-menu";
import { ModelPreparationIndicator } from "@/frame/model-preparation-indicator";
import { Button } from "@/ui/button";
import { cn } from "@/ui/cn";
import { VelmoraSymbol } from "@/ui/velmora-symbol";

export interface SidebarProps {
  selectedProjectId: string | null;
  onSelectProject: (id: string) => void;
  onNewProject: (project: Project) => void;
  /** Every change reloads the list. */
  refreshTrigger: number;
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
}

function Brand() {
  return (
    <div className="flex min-w-0 items-center gap-2.5">
      <VelmoraSymbol size={24} className="text-strong" />
      <div className="flex min-w-0 flex-col">
        <span className="truncate text-headline text-strong">Velmora Studio</span>
        <span className="truncate text-caption text-muted-foreground">Analisi locale · Privacy nativa</span>
      </div>
    </div>
  );
}

/** The project list: newest activity first, with thumbnail, date, status and live progress. A
 *  static column on desk layouts, a drawer elsewhere. */
export function Sidebar({ selectedProjectId, onSelectProject, onNewProject, refreshTrigger, isOpen, onOpenChange }: SidebarProps) {
  const desk = useDeskLayout();
  const touch = useCoarsePointer();
  const analysis = useAnalysisState();
  const [projects, setProjects] = React.useState<Project[]>([]);

  React.useEffect(() => {
    let live = true;
    getProjects().then(
      (list) => {
        if (!live) return;
        const sorted = sortProjects(list);
        setProjects(sorted);
        for (const p of sorted) if (p.video_path) thumbnailCache.ensureThumbnail(p.id, p.video_path);
      },
      (error: unknown) => console.warn("[Sidebar] Could not load projects", error),
    );
    return () => {
      live = false;
    };
  }, [refreshTrigger]);

  const newProject = async () => {
    try {
      const project = await createProject(NEW_PROJECT_NAME);
      setProjects((list) => [project, ...list.filter((p) => p.id !== project.id)]);
      onNewProject(project);
      onSelectProject(project.id);
      onOpenChange(false);
    } catch (error) {
      console.error("[Sidebar] Failed to create project:", error);
    }
  };

  const drawer = !desk;
  const hidden = drawer && !isOpen;
  return (
    <>
      {drawer && isOpen && (
        <div
          data-slot="sidebar-backdrop"
          aria-hidden="true"
          onClick={() => onOpenChange(false)}
          className="fixed inset-0 z-40 bg-background/80 backdrop-blur-[2px]"
        />
      )}
      <aside
        data-slot="sidebar"
        aria-label="Menu progetti"
        aria-hidden={hidden || undefined}
        inert={hidden || undefined}
        className={cn(
          "flex shrink-0 flex-col border-r bg-background",
          "w-[calc(272px+env(safe-area-inset-left))] pl-[env(safe-area-inset-left)]",
          "touch:w-[calc(min(80vw,420px)+env(safe-area-inset-left))]",
          drawer && "fixed inset-y-0 left-0 z-50 transition-transform duration-200 ease-out",
          drawer && !isOpen && "-translate-x-full",
        )}
      >
        <div data-slot="sidebar-header" className="flex h-16 shrink-0 items-center justify-between gap-2 border-b px-4 touch:h-[72px]">
          {drawer && (
            <Button variant="ghost" size="icon" aria-label="Chiudi menu progetti" className="-ml-2 size-11" onClick={() => onOpenChange(false)}>
              <XIcon />
            </Button>
          )}
          <div className="flex min-w-0 flex-1 items-center">{touch ? <EngineMenu variant="drawer" /> : <Brand />}</div>
          <ModelPreparationIndicator />
        </div>
        <div className="px-2 pt-3">
          <Button variant="secondary" className="h-10 w-full justify-center gap-2 touch:h-14" onClick={() => void newProject()}>
            <PlusIcon />
            Nuovo progetto
          </Button>
        </div>
        <h2 className="px-4 pt-5 pb-2 text-caption tracking-wider text-muted-foreground uppercase">Progetti recenti</h2>
        <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
          {projects.length === 0 ? (
            <p data-slot="no-projects" className="px-2 py-3 text-callout text-muted-foreground">
              Nessun progetto
            </p>
          ) : (
            <ul data-slot="project-list" className="flex flex-col gap-0.5">
              {projects.map((p) => {
                const shown = resolveProjectStatus(p.id, p.status, p.progress, analysis);
                return (
                  <ProjectRow
                    key={p.id}
                    project={p}
                    status={shown.status}
                    progress={shown.progress}
                    running={shown.running}
                    selected={p.id === selectedProjectId}
                    onSelect={() => {
                      onSelectProject(p.id);
                      onOpenChange(false);
                    }}
                  />
                );
              })}
            </ul>
          )}
        </div>
      </aside>
    </>
  );
}
