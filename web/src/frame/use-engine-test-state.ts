"use client";

import * as React from "react";

import { getServerState, getState, subscribe, type EngineTestState } from "@/runs/engine-selection-store";

/** The engine store's state; a new value after every change. */
export function useEngineTestState(): EngineTestState {
  return React.useSyncExternalStore(subscribe, getState, getServerState);
}
