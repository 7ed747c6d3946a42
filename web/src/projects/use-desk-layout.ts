// Whether the `desk` layout applies: a window at least 48rem wide with a fine pointer (or none).
import { useMediaQuery } from "@/ui/use-media-query";

/** True on the server, where the page is rendered for a desktop window. */
export function useDeskLayout(): boolean {
  return useMediaQuery("(min-width: 48rem) and ((pointer: fine) or (pointer: none))", true);
}
