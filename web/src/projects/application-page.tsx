"use client";
// The application's page: the project sidebar, the selected project's area and the consent
// question.

import * as React from "react";

import { createProject, getProject, getProjects, updateProjectName, updateProjectVideoPath } from "@/bridge/commands";
import { notifyIfUnfocused } from "@/bridge/desktop";
import { isIOSPlatform } from "@/bridge/platform";
import { isInsideShell } from "@/bridge/shell";
import type { Project } from "@/bridge/types/store";
import { ProjectDetail } from "@/projects/project-detail";
import { sortProjects } from "@/projects/project-list";
import { Sidebar } from "@/projects/sidebar";
import { lastPathComponent } from "@/projects/workspace-video";
import { recoverStaleAnalyses, subscribeTransitions } from "@/runs/analysis-run-manager";
import { AnalyticsConsentDialog } from "@/frame/analytics-consent-dialog";

declare global {
  interface Window {
    /** Development builds: makes a project of a video file and selects it. */
    __loadVideo?: (path: string) => Promise<void>;
  }
}

/** Posts "Analisi completata" with the project's name while the window is not focused. */
async function notifyCompleted(projectId: string): Promise<void> {
  const project = await getProject(projectId).catch(() => null);
  if (!isInsideShell() || isIOSPlatform()) return;
  try {
    await notifyIfUnfocused("Analisi completata", project?.name || "Progetto");
  } catch (error) {
    console.error("[notify] failed:", error);
  }
}

/** The application's one page: the project sidebar, the project area and the consent dialog. */
export function ApplicationPage() {
  const [selectedId, setSelectedId] = React.useState<string | null>(null);
  const [refresh, setRefresh] = React.useState(0);
  const [projects, setProjects] = React.useState<Project[]>([]);
  const [sidebarOpen, setSidebarOpen] = React.useState(false);
  const bump = React.useCallback(() => setRefresh((n) => n + 1), []);

  React.useEffect(() => {
    let live = true;
    recoverStaleAnalyses().then(
      () => live && bump(),
      () => live && bump(),
    );
    const stop = subscribeTransitions((projectId, phase) => {
      bump();
      if (phase === "completed") void notifyCompleted(projectId);
    });
    return () => {
      live = false;
      stop();
    };
  }, [bump]);

  React.useEffect(() => {
    let live = true;
    getProjects().then(
      (list) => live && setProjects(sortProjects(list)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [refresh]);

  const select = React.useCallback((id: string | null) => {
    setSelectedId(id);
    setSidebarOpen(false);
  }, []);

  React.useEffect(() => {
    if (process.env.NODE_ENV !== "development") return;
    window.__loadVideo = async (path: string) => {
      try {
        const project = await createProject("Test Video");
        await updateProjectVideoPath(project.id, path);
        await updateProjectName(project.id, lastPathComponent(path, "Video"));
        select(project.id);
        bump();
      } catch (error) {
        console.error("[loadVideo]", error);
      }
    };
    return () => {
      delete window.__loadVideo;
    };
  }, [select, bump]);

  return (
    <div data-slot="application-page" className="flex min-h-0 flex-1 bg-background">
      <Sidebar
        selectedProjectId={selectedId}
        onSelectProject={select}
        onNewProject={(project) => {
          select(project.id);
          bump();
        }}
        refreshTrigger={refresh}
        isOpen={sidebarOpen}
        onOpenChange={setSidebarOpen}
      />
      <ProjectDetail
        projectId={selectedId}
        projects={projects}
        onRefreshProjects={bump}
        onToggleSidebar={() => setSidebarOpen((open) => !open)}
        onProjectDeleted={(next) => {
          select(next);
          bump();
        }}
        onNewProject={(project) => {
          select(project.id);
          bump();
        }}
      />
      <AnalyticsConsentDialog />
    </div>
  );
}
