import { describe, expect, it } from "vitest";

import type { RunEvent } from "@/bridge/types/analysis";
import { isAutoResumeReason, pauseReasonText } from "@/runs/pause-reasons";
import { orderRecoveredRuns, recoveryOutcome } from "@/runs/recovery-plan";

describe("recoveryOutcome", () => {
  it.each<{ alive: boolean; end: RunEvent | null; outcome: string }>([
    { alive: false, end: { type: "ended" }, outcome: "complete" },
    { alive: true, end: { type: "ended" }, outcome: "complete" },
    { alive: true, end: null, outcome: "continue" },
    { alive: false, end: { type: "error", error: "x" }, outcome: "continue" },
    { alive: false, end: { type: "interrupted", reason: "expired" }, outcome: "continue" },
    { alive: false, end: { type: "interrupted", reason: "decoder-interrupted" }, outcome: "continue" },
    { alive: false, end: { type: "interrupted", reason: "cancelled" }, outcome: "pause" },
    { alive: false, end: { type: "interrupted" }, outcome: "pause" },
    { alive: false, end: { type: "stopped" }, outcome: "pause" },
    { alive: false, end: { type: "startError", stage: "video", reason: "x" }, outcome: "pause" },
    { alive: false, end: null, outcome: "pause" },
  ])("alive $alive, end $end.type: $outcome", ({ alive, end, outcome }) => {
    expect(recoveryOutcome({ alive, end })).toBe(outcome);
  });
});

describe("orderRecoveredRuns", () => {
  it("puts the continuing runs last and lets only the very last one continue", () => {
    const entries = [
      { id: "a", outcome: "continue" as const },
      { id: "b", outcome: "pause" as const },
      { id: "c", outcome: "continue" as const },
      { id: "d", outcome: "complete" as const },
    ];
    expect(orderRecoveredRuns(entries).map((e) => `${e.id} ${e.outcome}`)).toEqual(["b pause", "d complete", "a pause", "c continue"]);
    expect(orderRecoveredRuns([{ id: "a", outcome: "complete" as const }])).toEqual([{ id: "a", outcome: "complete" }]);
  });
});

describe("pause reasons", () => {
  it.each([
    { reason: "expired", resumes: true, text: "iOS ha fermato l'analisi mentre l'app era in background; riprende da sola" },
    { reason: "background-unavailable", resumes: true, text: "su questo dispositivo l'analisi non può continuare fuori dall'app; riprende da sola" },
    { reason: "decoder-interrupted", resumes: true, text: "iOS ha interrotto la lettura del video mentre l'app era in background; riprende da sola" },
    { reason: "cancelled", resumes: false, text: "l'analisi è stata fermata da fuori dall'app" },
    { reason: "recovered", resumes: false, text: "l'app è stata chiusa durante l'analisi; i frame analizzati fuori dall'app sono stati recuperati" },
    { reason: "thermal", resumes: false, text: "thermal" },
    { reason: "toString", resumes: false, text: "toString" },
  ])("$reason", ({ reason, resumes, text }) => {
    expect(pauseReasonText(reason)).toBe(text);
    expect(isAutoResumeReason(reason)).toBe(resumes);
  });
});
