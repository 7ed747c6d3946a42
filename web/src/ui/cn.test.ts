import { describe, expect, it } from "vitest";

import { cn } from "@/ui/cn";

describe("cn", () => {
  it.each([
    { inputs: ["text-caption", "text-muted-foreground"], joined: "text-caption text-muted-foreground" },
    { inputs: ["text-muted-foreground", "text-title"], joined: "text-muted-foreground text-title" },
    { inputs: ["text-body", "text-caption"], joined: "text-caption" },
    { inputs: ["text-display", "text-sm"], joined: "text-sm" },
    { inputs: ["text-headline font-medium", "text-destructive"], joined: "text-headline font-medium text-destructive" },
    { inputs: ["px-2 h-8", "px-3"], joined: "h-8 px-3" },
    { inputs: ["bg-primary", false, null, undefined, "bg-secondary"], joined: "bg-secondary" },
    { inputs: ["rounded-lg", { "rounded-md": true, hidden: false }], joined: "rounded-md" },
  ])("joins $inputs as $joined", ({ inputs, joined }) => {
    expect(cn(...inputs)).toBe(joined);
  });
});
