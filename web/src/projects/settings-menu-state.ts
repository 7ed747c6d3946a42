// Which items of a project's settings menu can be chosen.

export interface SettingsMenuState {
  reanalyze: boolean;
  log: boolean;
  /** Null when the item is not shown (only on a coarse pointer). */
  details: boolean | null;
}

export function settingsMenuState(options: { loaded: boolean; shownStatus: string; hasSnapshot: boolean; coarse: boolean }): SettingsMenuState {
  const { loaded, shownStatus, hasSnapshot, coarse } = options;
  return {
    reanalyze: loaded && shownStatus === "completed",
    log: hasSnapshot || shownStatus !== "idle",
    details: coarse ? shownStatus === "completed" : null,
  };
}
