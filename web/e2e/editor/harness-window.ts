// What the editor harness page lends to the browser tests on `window`.
import type { DesktopTimelineHandle } from "@/editor/desktop-timeline";
import type { IntervalEditorAction, IntervalEditorState } from "@/editor/interval-editor";
import type { PlayerController } from "@/editor/player-controller";

export interface EditorHarness {
  controller: PlayerController;
  state: () => IntervalEditorState;
  dispatch: (action: IntervalEditorAction) => void;
  timeline: () => DesktopTimelineHandle | null;
}

declare global {
  interface Window {
    __editorHarness?: EditorHarness;
  }
}
