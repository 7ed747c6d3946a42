"use client";

import * as React from "react";

import type { ScreenName } from "@/frame/consent-store";
import { startScreenTimer } from "@/frame/screen-timer";

/** Counts the time on the named screen while `enabled` (the default). */
export function useScreenTimer(screen: ScreenName, enabled = true): void {
  React.useEffect(() => (enabled ? startScreenTimer(screen) : undefined), [screen, enabled]);
}
