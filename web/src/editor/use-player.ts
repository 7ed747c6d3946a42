// React subscriptions to a PlayerController: the time and the state separately, so that a frame
// redraws only what shows the time.

import { useCallback, useSyncExternalStore } from "react";

import type { PlayerController, PlayerState } from "./player-controller";

export function usePlayerTime(player: PlayerController): number {
  return useSyncExternalStore(player.subscribeTime, player.getTime, player.getTime);
}

export function usePlayerState(player: PlayerController): PlayerState {
  return useSyncExternalStore(player.subscribeState, player.getState, player.getState);
}

/**
 * A value derived from the playhead time (the current interval index, a tool's availability):
 * the component redraws only when the derived value changes. `derive` must answer a primitive.
 */
export function usePlayerTimeValue<T extends string | number | boolean>(player: PlayerController, derive: (time: number) => T): T {
  const snapshot = useCallback(() => derive(player.getTime()), [player, derive]);
  return useSyncExternalStore(player.subscribeTime, snapshot, snapshot);
}
