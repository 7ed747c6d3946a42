// The player's keys: Space plays or pauses, Left and Right step one frame.

export type PlayerKeyAction = "togglePlay" | "stepBack" | "stepForward";

export interface PlayerKeyPress {
  code: string;
  key: string;
  repeat: boolean;
  defaultPrevented: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface PlayerKeyContext {
  /** The focused element takes text (input, text area, select, content-editable). */
  editable: boolean;
  /** The focus is inside a slider, a menu or a list box, which use the arrows themselves. */
  inArrowWidget: boolean;
  /** A dialog other than the expanded player, or any alert dialog, is open. */
  blockingDialog: boolean;
}

export interface PlayerKeyDecision {
  /** The key's default is suppressed (and, for Space, that of its release too). */
  suppress: boolean;
  /** What to do; null for an auto-repeated Space. */
  action: PlayerKeyAction | null;
}

/** What a key press does to the player, or null when the player leaves it alone. */
export function playerKeyDecision(press: PlayerKeyPress, context: PlayerKeyContext): PlayerKeyDecision | null {
  if (press.defaultPrevented) return null;
  if (press.metaKey || press.ctrlKey || press.altKey || press.shiftKey) return null;
  if (context.editable || context.blockingDialog) return null;
  if (press.code === "Space") return { suppress: true, action: press.repeat ? null : "togglePlay" };
  if (press.key === "ArrowLeft" || press.key === "ArrowRight") {
    if (context.inArrowWidget) return null;
    return { suppress: true, action: press.key === "ArrowLeft" ? "stepBack" : "stepForward" };
  }
  return null;
}
