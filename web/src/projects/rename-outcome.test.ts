import { describe, expect, it } from "vitest";

import { renameOutcome } from "@/projects/rename-outcome";

describe("renaming a project", () => {
  it.each([
    { text: "", outcome: { kind: "empty" } },
    { text: "   ", outcome: { kind: "empty" } },
    { text: "Finale", outcome: { kind: "unchanged" } },
    { text: "  Finale ", outcome: { kind: "unchanged" } },
    { text: " Semifinale  ", outcome: { kind: "save", name: "Semifinale" } },
  ])("$text.length characters typed over Finale: $outcome.kind", ({ text, outcome }) => {
    expect(renameOutcome("Finale", text)).toEqual(outcome);
  });
});
