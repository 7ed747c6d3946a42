import { describe, expect, it } from "vitest";

import { settingsMenuState } from "@/projects/settings-menu-state";

describe("the settings menu's items", () => {
  it.each([
    { loaded: true, shownStatus: "completed", hasSnapshot: false, coarse: false, state: { reanalyze: true, log: true, details: null } },
    { loaded: false, shownStatus: "completed", hasSnapshot: false, coarse: true, state: { reanalyze: false, log: true, details: true } },
    { loaded: true, shownStatus: "idle", hasSnapshot: false, coarse: true, state: { reanalyze: false, log: false, details: false } },
    { loaded: true, shownStatus: "idle", hasSnapshot: true, coarse: false, state: { reanalyze: false, log: true, details: null } },
    { loaded: true, shownStatus: "paused", hasSnapshot: false, coarse: false, state: { reanalyze: false, log: true, details: null } },
    { loaded: true, shownStatus: "error", hasSnapshot: false, coarse: false, state: { reanalyze: false, log: true, details: null } },
  ])("$shownStatus (loaded $loaded, snapshot $hasSnapshot, coarse $coarse)", ({ state, ...options }) => {
    expect(settingsMenuState(options)).toEqual(state);
  });
});
