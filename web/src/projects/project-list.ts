// The project list as the sidebar and the page keep it.
import type { Project } from "@/bridge/types/store";
import { projectTime } from "@/projects/project-dates";

/** Newest activity first; a project with neither time counts as time 0. The sort is stable. */
export function sortProjects<P extends Pick<Project, "created_at" | "updated_at">>(projects: readonly P[]): P[] {
  return projects
    .map((project) => ({ project, time: projectTime(project) ?? 0 }))
    .sort((a, b) => b.time - a.time)
    .map(({ project }) => project);
}

/** The project to select after deleting one: the first other project of the list, or none. */
export function selectionAfterDelete(projects: readonly Pick<Project, "id">[], deletedId: string): string | null {
  return projects.find((p) => p.id !== deletedId)?.id ?? null;
}
