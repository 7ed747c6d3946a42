// The sidebar's thumbnail of a project, redrawn whenever the cache changes.
import { useSyncExternalStore } from "react";

import { thumbnailCache } from "@/projects/thumbnail-cache";

const subscribe = (listener: () => void) => thumbnailCache.subscribe(listener);
const version = () => thumbnailCache.getVersion();

/** The image made for the project's current video path, or null. */
export function useThumbnailImage(projectId: string, videoPath: string | null): string | null {
  useSyncExternalStore(subscribe, version, version);
  return thumbnailCache.imageFor(projectId, videoPath);
}
