// The visible width of a scroller, measured at mount and whenever it resizes (1 when zero).
import type { RefObject } from "react";

import { useElementSize } from "@/ui/use-element-size";

export function useViewWidth(scroller: RefObject<HTMLElement | null>): number {
  return useElementSize(scroller).width || 1;
}
