export const UNKNOWN_ERROR = "Errore sconosciuto";

/** The text shown for a failure: an error's message; a non-blank text unchanged; "Errore
 *  sconosciuto" when there is nothing; any other value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error || isErrorLike(error)) return error.message.trim() === "" ? UNKNOWN_ERROR : error.message;
  if (typeof error === "string") return error.trim() === "" ? UNKNOWN_ERROR : error;
  if (error === null || error === undefined) return UNKNOWN_ERROR;
  return String(error);
}

// Errors that crossed a worker or frame boundary arrive as plain objects with a message.
function isErrorLike(value: unknown): value is { message: string } {
  return typeof value === "object" && value !== null && typeof (value as { message?: unknown }).message === "string";
}
