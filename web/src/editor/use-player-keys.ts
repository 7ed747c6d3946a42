// The player's keys on the window while the player is shown.

import { useEffect } from "react";

import { isEditableTarget } from "@/bridge/platform";

import type { PlayerController } from "./player-controller";
import { playerKeyDecision } from "./player-keys";

const ARROW_WIDGETS = '[role="slider"], [role="menu"], [role="listbox"]';
const BLOCKING_DIALOGS = '[role="dialog"]:not([data-player-expanded]), [role="alertdialog"]';

export function usePlayerKeys(controller: PlayerController): void {
  useEffect(() => {
    let spaceDown = false;
    const onKeyDown = (event: KeyboardEvent) => {
      const focused = document.activeElement;
      const decision = playerKeyDecision(event, {
        editable: isEditableTarget(focused) || isEditableTarget(event.target),
        inArrowWidget: focused instanceof Element && focused.closest(ARROW_WIDGETS) !== null,
        blockingDialog: document.querySelector(BLOCKING_DIALOGS) !== null,
      });
      if (!decision) return;
      if (decision.suppress) event.preventDefault();
      if (event.code === "Space") spaceDown = true;
      if (decision.action === "togglePlay") controller.togglePlay();
      else if (decision.action === "stepBack") controller.stepFrame(-1);
      else if (decision.action === "stepForward") controller.stepFrame(1);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.code !== "Space" || !spaceDown) return;
      spaceDown = false;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
    };
  }, [controller]);
}
