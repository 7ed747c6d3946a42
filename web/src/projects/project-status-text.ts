// The words and marks of a project's status, after the run manager has resolved it (a live run
// over the stored status): the sidebar's label and mark, and the project header's subtitle.

/** The sidebar's label of a status. */
export function sidebarStatusLabel(status: string): string {
  switch (status) {
    case "extracting":
      return "Analisi in corso";
    case "paused":
      return "In pausa";
    case "completed":
      return "Pronto";
    case "error":
      return "Errore";
    default:
      return "Da analizzare";
  }
}

/** The project header's status text. */
export function headerStatusText(status: string, hasVideo: boolean): string {
  switch (status) {
    case "extracting":
      return "Analisi in corso";
    case "paused":
      return "Analisi in pausa";
    case "completed":
      return "Pronto";
    case "error":
      return "Errore";
    default:
      return hasVideo ? "Pronto per l'analisi" : "Da configurare";
  }
}

const clampPercent = (value: number) => Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));

/** The sidebar's mark of a project: a progress ring while it is analysed or paused, else a dot. */
export type StatusMark = { kind: "ring"; percent: number; centre: number; label: string; running: boolean } | { kind: "dot"; tone: "done" | "error" | "idle" };

export function statusMark(status: string, progress: number, running: boolean): StatusMark {
  if (status === "extracting" || status === "paused") {
    const percent = clampPercent(progress);
    const n = Math.round(percent);
    return {
      kind: "ring",
      percent,
      centre: Math.floor(percent),
      label: running ? `Analisi al ${n}%` : `Analisi in pausa al ${n}%`,
      running,
    };
  }
  if (status === "completed") return { kind: "dot", tone: "done" };
  if (status === "error") return { kind: "dot", tone: "error" };
  return { kind: "dot", tone: "idle" };
}
