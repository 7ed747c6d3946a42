"use client";
// One project of the sidebar: thumbnail, name, date, status and its mark.

import { VideoIcon } from "lucide-react";

import type { Project } from "@/bridge/types/store";
import { ProgressRing } from "@/projects/progress-ring";
import { sidebarDateLine } from "@/projects/project-dates";
import { sidebarStatusLabel, statusMark, type StatusMark } from "@/projects/project-status-text";
import { useThumbnailImage } from "@/projects/use-thumbnail-image";
import { cn } from "@/ui/cn";

export interface ProjectRowProps {
  project: Project;
  /** Status and progress as the run manager resolves them. */
  status: string;
  progress: number;
  running: boolean;
  selected: boolean;
  onSelect: () => void;
}

function Mark({ mark }: { mark: StatusMark }) {
  if (mark.kind === "ring") return <ProgressRing {...mark} />;
  return (
    <span
      data-slot="status-dot"
      data-tone={mark.tone}
      aria-hidden="true"
      className={cn(
        "size-1.5 rounded-full",
        mark.tone === "done" && "bg-foreground",
        mark.tone === "error" && "bg-destructive",
        mark.tone === "idle" && "bg-muted-foreground/60",
      )}
    />
  );
}

/** One project of the sidebar: thumbnail, name, date and status, and the status mark. */
export function ProjectRow({ project, status, progress, running, selected, onSelect }: ProjectRowProps) {
  const image = useThumbnailImage(project.id, project.video_path);
  const label = sidebarStatusLabel(status);
  return (
    <li>
      <button
        type="button"
        data-slot="project-row"
        data-project-id={project.id}
        aria-current={selected ? "true" : undefined}
        onClick={onSelect}
        className={cn(
          "grid min-h-14 w-full grid-cols-[auto_minmax(0,1fr)_34px] items-center gap-2 rounded-lg px-1.5 py-2 text-left outline-none",
          "transition-colors focus-visible:ring-2 focus-visible:ring-ring/50 touch:min-h-16",
          selected ? "bg-accent/10" : "hover:bg-border/50",
        )}
      >
        <span
          data-slot="project-thumbnail"
          className="flex h-9 w-16 items-center justify-center overflow-hidden rounded-md bg-border ring-1 ring-foreground/5 ring-inset touch:h-[45px] touch:w-20"
        >
          {image ? <img src={image} alt="" className="size-full object-cover" /> : <VideoIcon aria-hidden="true" className="size-4 text-muted-foreground" />}
        </span>
        <span className="flex min-w-0 flex-col gap-0.5">
          <span className="truncate text-callout font-medium text-strong">{project.name}</span>
          <span data-slot="project-date" className="truncate text-caption text-muted-foreground">
            {sidebarDateLine(project, label, { now: Date.now() })}
          </span>
        </span>
        <span className="flex items-center justify-center">
          <Mark mark={statusMark(status, progress, running)} />
        </span>
      </button>
    </li>
  );
}
