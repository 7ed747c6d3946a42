// Whether a media query matches, followed as it changes.
import { useCallback, useSyncExternalStore } from "react";

function mediaList(query: string): MediaQueryList | null {
  return typeof window === "undefined" || !window.matchMedia ? null : window.matchMedia(query);
}

/** `serverValue` is the answer on the server and wherever `matchMedia` is missing. */
export function useMediaQuery(query: string, serverValue: boolean): boolean {
  const subscribe = useCallback(
    (onChange: () => void) => {
      const list = mediaList(query);
      if (!list) return () => undefined;
      list.addEventListener("change", onChange);
      return () => list.removeEventListener("change", onChange);
    },
    [query],
  );
  const snapshot = () => mediaList(query)?.matches ?? false;
  return useSyncExternalStore(subscribe, snapshot, () => serverValue);
}
