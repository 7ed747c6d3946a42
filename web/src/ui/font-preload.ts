// The Latin Inter file, which every page needs first, is preloaded; the other subsets load only
// when their characters appear.
import { preload } from "react-dom";

import interLatin from "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2";

/** Called while the root layout renders. */
export function preloadInterLatin(): void {
  preload(typeof interLatin === "string" ? interLatin : interLatin.src, {
    as: "font",
    type: "font/woff2",
    crossOrigin: "anonymous",
  });
}
