import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The type scale's names are font sizes, so "text-caption" and a text colour both survive.
const merge = extendTailwindMerge({
  extend: {
    classGroups: {
      "font-size": [{ text: ["display", "title", "headline", "body", "callout", "caption"] }],
    },
  },
});

/** Joins class names; of two classes that set the same property, the later one wins. */
export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}

/** A kit part's props: those of the wrapped part, with a plain class name. */
export type KitProps<P> = Omit<P, "className"> & { className?: string };
