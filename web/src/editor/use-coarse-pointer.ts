// Whether the primary pointer is coarse (a touch screen): the query behind the `touch` layouts.
import { useMediaQuery } from "@/ui/use-media-query";

export function useCoarsePointer(): boolean {
  return useMediaQuery("(pointer: coarse)", false);
}
