// The editor's keyboard shortcuts: the platform modifier (Command on a Mac, Control elsewhere)
// without Alt, with I, B, Q, Z, Shift+Z and Y.

import type { EditTool } from "./edit-tools";

export type EditorShortcutAction = Extract<EditTool, "insert" | "split" | "delete"> | "undo" | "redo";

export interface EditorKeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface EditorKeyContext {
  isMac: boolean;
  /** The focused element takes text. */
  editable: boolean;
  /** The expanded player is open. */
  playerExpanded: boolean;
  /** The playhead is inside an interval. */
  insideInterval: boolean;
}

export interface EditorShortcut {
  action: EditorShortcutAction;
  /** The key's default action is suppressed. */
  suppress: boolean;
}

/** What a key press does in the editor, or null when the editor leaves it alone. */
export function editorShortcut(press: EditorKeyPress, context: EditorKeyContext): EditorShortcut | null {
  const modifier = context.isMac ? press.metaKey : press.ctrlKey;
  if (!modifier || press.altKey || context.editable || context.playerExpanded) return null;
  switch (press.key.toLowerCase()) {
    case "i":
      return { action: "insert", suppress: !context.insideInterval };
    case "b":
      return { action: "split", suppress: context.insideInterval };
    case "q":
      return { action: "delete", suppress: true };
    case "z":
      return { action: press.shiftKey ? "redo" : "undo", suppress: true };
    case "y":
      return press.shiftKey ? null : { action: "redo", suppress: true };
    default:
      return null;
  }
}
