"use client";
// The project area: the header with its settings menu, above the project's workspace or, once its
// analysis has completed, the editor.

import * as React from "react";

import { deleteProject, getLogs, getProject, resetProjectAnalysis, updateProjectName } from "@/bridge/commands";
import type { Project } from "@/bridge/types/store";
import { EditingView, type EditingViewProps } from "@/editor/editing-view";
import { useCoarsePointer } from "@/editor/use-coarse-pointer";
import { parseStoredLog, type LogLine } from "@/projects/analysis-log";
import { AnalysisLogDialog } from "@/projects/analysis-log-dialog";
import { headerDay } from "@/projects/project-dates";
import { selectionAfterDelete } from "@/projects/project-list";
import { headerStatusText } from "@/projects/project-status-text";
import { ProjectTitle } from "@/projects/project-title";
import { ProjectWorkspace } from "@/projects/project-workspace";
import { ReanalyzeDialog } from "@/projects/reanalyze-dialog";
import { RenameProjectDialog } from "@/projects/rename-project-dialog";
import { SettingsMenu } from "@/projects/settings-menu";
import { settingsMenuState } from "@/projects/settings-menu-state";
import { SidebarToggle } from "@/projects/sidebar-toggle";
import { useAnalysisState } from "@/projects/use-analysis-state";
import { resolveProjectStatus, stopAnalysis } from "@/runs/analysis-run-manager";
import { errorText } from "@/ui/error-text";
import { useScreenTimer } from "@/frame/use-screen-timer";
import { toastError } from "@/ui/toaster";

export interface ProjectDetailProps {
  projectId: string | null;
  onRefreshProjects: () => void;
  onToggleSidebar: () => void;
  /** The project to select next (or none) after a deletion. */
  onProjectDeleted: (next: string | null) => void;
  onNewProject: (project: Project) => void;
  /** The page's project list, newest first. */
  projects: readonly Project[];
}

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="flex flex-1 items-center justify-center text-callout text-muted-foreground">{children}</div>;
}

/** The project area: the header with name, day and status and the settings menu, and below it
 *  the project's workspace or, once its analysis has completed, the editor. */
export function ProjectDetail({ projectId, onRefreshProjects, onToggleSidebar, onProjectDeleted, onNewProject, projects }: ProjectDetailProps) {
  const touch = useCoarsePointer();
  const analysis = useAnalysisState();
  const [project, setProject] = React.useState<Project | null>(null);
  const [menuOpen, setMenuOpen] = React.useState(false);
  const [renameOpen, setRenameOpen] = React.useState(false);
  const [reanalyzeOpen, setReanalyzeOpen] = React.useState(false);
  const [logOpen, setLogOpen] = React.useState(false);
  const [reanalyzing, setReanalyzing] = React.useState(false);
  const [storedLog, setStoredLog] = React.useState<LogLine[]>([]);
  const [detailsRequest, setDetailsRequest] = React.useState(0);
  const [videoUsable, setVideoUsable] = React.useState(true);
  const currentId = React.useRef(projectId);
  currentId.current = projectId;

  const readProject = React.useCallback(async (id: string) => {
    try {
      const p = await getProject(id);
      if (p && p.id === id && currentId.current === id) setProject(p);
    } catch {
      // The project stays as last read.
    }
  }, []);

  React.useEffect(() => {
    setProject(null);
    setMenuOpen(false);
    setLogOpen(false);
    setStoredLog([]);
    setVideoUsable(true);
    if (projectId) void readProject(projectId);
  }, [projectId, readProject]);

  const loaded = project !== null && project.id === projectId ? project : null;
  const snapshot = projectId ? analysis.runs.get(projectId) : undefined;
  const shown = resolveProjectStatus(projectId ?? "", loaded?.status ?? "idle", loaded?.progress ?? 0, analysis);

  // The editor needs the stored results: read the project again once its run completes.
  const phase = snapshot?.phase;
  React.useEffect(() => {
    if (phase === "completed" && projectId) void readProject(projectId);
  }, [phase, projectId, readProject]);

  const refresh = React.useCallback(() => {
    onRefreshProjects();
    if (projectId) void readProject(projectId);
  }, [onRefreshProjects, projectId, readProject]);

  const saveName = async (name: string): Promise<boolean> => {
    if (!loaded) return false;
    try {
      await updateProjectName(loaded.id, name);
      setProject((p) => (p && p.id === loaded.id ? { ...p, name } : p));
      onRefreshProjects();
      return true;
    } catch (error) {
      console.error("[ProjectDetail] Failed to rename project:", error);
      return false;
    }
  };

  const remove = async () => {
    if (!projectId) return;
    setMenuOpen(false);
    try {
      await stopAnalysis(projectId);
      await deleteProject(projectId);
      onProjectDeleted(selectionAfterDelete(projects, projectId));
    } catch (error) {
      console.error("[ProjectDetail] Failed to delete project:", error);
    }
  };

  const reanalyze = async () => {
    if (!projectId) return;
    setReanalyzing(true);
    try {
      await stopAnalysis(projectId);
      await resetProjectAnalysis(projectId);
      await readProject(projectId);
      onRefreshProjects();
    } catch (error) {
      toastError("Impossibile ri-analizzare il progetto", errorText(error));
    }
    setReanalyzing(false);
    setReanalyzeOpen(false);
  };

  const showLog = async () => {
    if (!projectId) return;
    if (!snapshot) {
      try {
        const log = parseStoredLog(await getLogs(projectId));
        if (currentId.current === projectId) setStoredLog(log);
      } catch {
        // Shown without the stored log.
      }
    }
    setLogOpen(true);
  };

  const menu = settingsMenuState({ loaded: loaded !== null, shownStatus: shown.status, hasSnapshot: snapshot !== undefined, coarse: touch });
  const subtitle = `${headerDay(loaded ?? { created_at: "", updated_at: "" }, { now: Date.now() })} · ${headerStatusText(shown.status, Boolean(loaded?.video_path) && videoUsable)}`;

  let content: React.ReactNode;
  if (projectId && (!loaded || reanalyzing || (shown.status === "completed" && loaded.status !== "completed"))) {
    content = <Centered>Caricamento progetto...</Centered>;
  } else if (loaded && shown.status === "completed") {
    content = (
      <TimedEditingView
        key={loaded.id}
        projectId={loaded.id}
        projectName={loaded.name}
        projectVideoPath={loaded.video_path}
        projectResultsJson={loaded.results_json}
        detailsRequest={detailsRequest}
      />
    );
  } else {
    // A project's own workspace, or the one of no project.
    content = (
      <ProjectWorkspace
        key={loaded?.id ?? "new-project"}
        projectId={loaded?.id ?? ""}
        projectVideoPath={loaded?.video_path ?? null}
        projectStatus={loaded ? shown.status : "idle"}
        projectProgress={loaded ? shown.progress : 0}
        onProjectUpdated={loaded ? refresh : onRefreshProjects}
        onProjectCreated={onNewProject}
        onVideoUsableChange={setVideoUsable}
      />
    );
  }

  return (
    <main data-slot="project-area" className="flex min-w-0 flex-1 flex-col">
      <header
        data-slot="project-header"
        className="group/header flex h-16 shrink-0 items-center gap-3 border-b px-5 touch:h-[calc(4rem+env(safe-area-inset-top))] touch:pt-[env(safe-area-inset-top)] touch:landscape:h-[calc(3rem+env(safe-area-inset-top))]"
      >
        <SidebarToggle onClick={onToggleSidebar} />
        <div className="flex min-w-0 flex-1 flex-col justify-center">
          <ProjectTitle key={loaded?.id ?? "none"} name={loaded?.name ?? null} onRename={(name) => void saveName(name)} touch={touch} />
          <p data-slot="project-subtitle" className="truncate text-caption text-muted-foreground touch:landscape:hidden">
            {subtitle}
          </p>
        </div>
        {projectId && (
          <SettingsMenu
            open={menuOpen}
            onOpenChange={setMenuOpen}
            state={menu}
            onRename={() => setRenameOpen(true)}
            onReanalyze={() => setReanalyzeOpen(true)}
            onShowLog={() => void showLog()}
            onShowDetails={() => setDetailsRequest((n) => n + 1)}
            onDelete={() => void remove()}
          />
        )}
      </header>
      <div
        data-slot="project-content"
        className="flex min-h-0 flex-1 flex-col overflow-y-auto p-5 pb-[max(20px,env(safe-area-inset-bottom))] touch:p-4 touch:landscape:p-3"
      >
        {content}
      </div>
      <RenameProjectDialog open={renameOpen} onOpenChange={setRenameOpen} currentName={loaded?.name ?? ""} onConfirm={saveName} />
      <ReanalyzeDialog open={reanalyzeOpen} onOpenChange={setReanalyzeOpen} onConfirm={() => void reanalyze()} busy={reanalyzing} />
      <AnalysisLogDialog open={logOpen} onOpenChange={setLogOpen} logs={snapshot?.logs ?? storedLog} />
    </main>
  );
}

/** The editing view, its time counted as the editor's or, while the export dialog is open, the export's. */
function TimedEditingView(props: EditingViewProps) {
  const [screen, setScreen] = React.useState<"editor" | "export">("editor");
  useScreenTimer(screen);
  return <EditingView {...props} onScreenChange={setScreen} />;
}
