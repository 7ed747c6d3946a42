// Controls that hide by themselves 3000 ms after they were last shown or touched, while `active`.

import { useCallback, useEffect, useRef, useState } from "react";

export const CONTROLS_HIDE_MS = 3000;

export interface AutoHide {
  visible: boolean;
  /** Shows the controls and restarts the wait. */
  poke: () => void;
  toggle: () => void;
}

export function useAutoHide(active: boolean): AutoHide {
  const [shown, setShown] = useState(true);
  const [generation, setGeneration] = useState(0);
  const timer = useRef<number | null>(null);

  // Each time hiding starts (playback on a touch screen) the controls start visible.
  useEffect(() => {
    if (active) setShown(true);
  }, [active]);

  useEffect(() => {
    if (!active || !shown) return;
    timer.current = window.setTimeout(() => setShown(false), CONTROLS_HIDE_MS);
    return () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
      timer.current = null;
    };
  }, [active, shown, generation]);

  const poke = useCallback(() => {
    setShown(true);
    setGeneration((g) => g + 1);
  }, []);
  const toggle = useCallback(() => {
    setShown((s) => !s);
    setGeneration((g) => g + 1);
  }, []);

  return { visible: !active || shown, poke, toggle };
}
