// The editor's shortcuts on the window while the editor is shown.

import { useEffect, useRef } from "react";

import { isEditableTarget } from "@/bridge/platform";

import { editorShortcut, type EditorShortcutAction } from "./editor-shortcuts";

export interface EditorShortcutOptions {
  isMac: boolean;
  /** Whether the playhead is inside an interval now. */
  insideInterval: () => boolean;
  onShortcut: (action: EditorShortcutAction) => void;
}

export function useEditorShortcuts(options: EditorShortcutOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const o = latest.current;
      const shortcut = editorShortcut(event, {
        isMac: o.isMac,
        editable: isEditableTarget(document.activeElement) || isEditableTarget(event.target),
        playerExpanded: document.querySelector("[data-player-expanded]") !== null,
        insideInterval: o.insideInterval(),
      });
      if (!shortcut) return;
      if (shortcut.suppress) event.preventDefault();
      o.onShortcut(shortcut.action);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
