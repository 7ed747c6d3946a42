// Whether the `desk` layout applies: a window at least 48rem wide with a fine pointer (or none).
import { useSyncExternalStore } from "react";

const DESK = "(min-width: 48rem) and ((pointer: fine) or (pointer: none))";

function subscribe(onChange: () => void): () => void {
  if (typeof window === "undefined" || !window.matchMedia) return () => undefined;
  const list = window.matchMedia(DESK);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

function snapshot(): boolean {
  return typeof window !== "undefined" && !!window.matchMedia && window.matchMedia(DESK).matches;
}

/** True on the server, where the page is rendered for a desktop window. */
export function useDeskLayout(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => true);
}
