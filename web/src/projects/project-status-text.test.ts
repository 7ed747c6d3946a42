import { describe, expect, it } from "vitest";

import { headerStatusText, sidebarStatusLabel, statusMark } from "@/projects/project-status-text";

describe("status texts", () => {
  it.each([
    ["extracting", "Analisi in corso", "Analisi in corso", "Analisi in corso"],
    ["paused", "In pausa", "Analisi in pausa", "Analisi in pausa"],
    ["completed", "Pronto", "Pronto", "Pronto"],
    ["error", "Errore", "Errore", "Errore"],
    ["idle", "Da analizzare", "Pronto per l'analisi", "Da configurare"],
    ["something new", "Da analizzare", "Pronto per l'analisi", "Da configurare"],
  ])("%s: sidebar %j, header %j with a video and %j without", (status, sidebar, withVideo, without) => {
    expect(sidebarStatusLabel(status)).toBe(sidebar);
    expect(headerStatusText(status, true)).toBe(withVideo);
    expect(headerStatusText(status, false)).toBe(without);
  });
});

describe("the sidebar's status mark", () => {
  it("rounds the spoken percent and floors the shown one", () => {
    expect(statusMark("paused", 42.7, false)).toEqual({ kind: "ring", percent: 42.7, centre: 42, label: "Analisi in pausa al 43%", running: false });
    expect(statusMark("extracting", 42.7, true)).toMatchObject({ centre: 42, label: "Analisi al 43%", running: true });
  });

  it("keeps the ring within 0..100", () => {
    expect(statusMark("extracting", 130, true)).toMatchObject({ percent: 100, centre: 100, label: "Analisi al 100%" });
    expect(statusMark("paused", -3, false)).toMatchObject({ percent: 0, centre: 0 });
    expect(statusMark("paused", Number.NaN, false)).toMatchObject({ percent: 0, centre: 0 });
  });

  it.each([
    ["completed", "done"],
    ["error", "error"],
    ["idle", "idle"],
  ])("%s is a dot of tone %s", (status, tone) => {
    expect(statusMark(status, 100, false)).toEqual({ kind: "dot", tone });
  });
});
