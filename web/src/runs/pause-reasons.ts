// Why an interrupted run paused, as the user reads it, and which interruptions resume by themselves.

const REASON_TEXTS: Record<string, string> = {
  expired: "iOS ha fermato l'analisi mentre l'app era in background; riprende da sola",
  "background-unavailable": "su questo dispositivo l'analisi non può continuare fuori dall'app; riprende da sola",
  "decoder-interrupted": "iOS ha interrotto la lettura del video mentre l'app era in background; riprende da sola",
  cancelled: "l'analisi è stata fermata da fuori dall'app",
  recovered: "l'app è stata chiusa durante l'analisi; i frame analizzati fuori dall'app sono stati recuperati",
};

const AUTO_RESUME = new Set(["expired", "background-unavailable", "decoder-interrupted"]);

/** The text shown for an interruption's reason; an unknown reason is shown as it is. */
export function pauseReasonText(reason: string): string {
  return Object.hasOwn(REASON_TEXTS, reason) ? REASON_TEXTS[reason] : reason;
}

export function isAutoResumeReason(reason: string): boolean {
  return AUTO_RESUME.has(reason);
}
