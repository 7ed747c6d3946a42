// Platform helpers of the page, read from the navigator (passed in by tests).

export interface NavigatorLike {
  platform?: string;
  userAgent?: string;
  maxTouchPoints?: number;
  userAgentData?: { platform?: string } | null;
}

/** The page's navigator; undefined where there is none (the prerender). */
export function currentNavigator(): NavigatorLike | undefined {
  return typeof navigator === "undefined" ? undefined : (navigator as NavigatorLike);
}

/** An iPhone, iPad or iPod, including an iPad that reports a desktop "Macintosh" user agent. */
export function isIOSPlatform(nav: NavigatorLike | undefined = currentNavigator()): boolean {
  if (!nav) return false;
  const ua = (nav.userAgent ?? "").toLowerCase();
  if (/iphone|ipad|ipod/.test(ua)) return true;
  return ua.includes("macintosh") && (nav.maxTouchPoints ?? 0) > 1;
}

/** Apple keyboards: the client hints' platform when offered, else the user agent. */
export function isMacPlatform(nav: NavigatorLike | undefined = currentNavigator()): boolean {
  if (!nav) return false;
  const hinted = nav.userAgentData?.platform;
  if (hinted) return hinted === "macOS";
  return /mac|iphone|ipad|ipod/i.test(nav.userAgent ?? "");
}

export type ShortcutAction = "add" | "split" | "delete" | "save" | "undo" | "redo";

const SHORTCUT_KEYS: Record<Exclude<ShortcutAction, "redo">, string> = {
  add: "I",
  split: "B",
  delete: "Q",
  save: "S",
  undo: "Z",
};

/** The label of an action's keyboard shortcut. */
export function shortcutKey(action: ShortcutAction, isMac: boolean): string {
  if (action === "redo") return isMac ? "⌘ ⇧ Z" : "Ctrl Y";
  return (isMac ? "⌘ " : "Ctrl ") + SHORTCUT_KEYS[action];
}

// Input types that take no typed text: shortcuts stay active on them.
const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

/** Whether keys typed at the target edit text: a text input, a text area, a select element, or
 *  editable content. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toUpperCase();
  if (tag === "INPUT") return !NON_TEXT_INPUTS.has(((element as HTMLInputElement).type || "text").toLowerCase());
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (element.isContentEditable === true) return true;
  // Where isContentEditable is not computed (jsdom), the attribute decides.
  return element.closest?.('[contenteditable]:not([contenteditable="false"])') != null;
}
