// What a rename of a project does with the text typed.

export type RenameOutcome = { kind: "empty" } | { kind: "unchanged" } | { kind: "save"; name: string };

/** Blank text saves nothing, nor does the current name; anything else is saved trimmed. */
export function renameOutcome(currentName: string, text: string): RenameOutcome {
  const name = text.trim();
  if (name === "") return { kind: "empty" };
  if (name === currentName) return { kind: "unchanged" };
  return { kind: "save", name };
}

export const EMPTY_NAME_TEXT = "Il nome non può essere vuoto.";
export const RENAME_FAILED_TEXT = "Impossibile salvare il nome. Riprova.";
