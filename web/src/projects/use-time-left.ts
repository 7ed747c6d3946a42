// The analysis screen's time left, estimated every 5 s while the run is seen running.
import * as React from "react";

import { remainingSeconds, TIME_LEFT_REFRESH_MS, timeLeftText, type ProgressMark } from "@/projects/time-left";

export function useTimeLeft(running: boolean, percent: number): string | null {
  const [text, setText] = React.useState<string | null>(null);
  const latest = React.useRef(percent);
  latest.current = percent;

  React.useEffect(() => {
    setText(null);
    if (!running) return;
    const mark: ProgressMark = { at: Date.now(), percent: latest.current };
    const timer = setInterval(() => {
      const seconds = remainingSeconds(mark, Date.now(), latest.current);
      setText(seconds === null ? null : timeLeftText(seconds));
    }, TIME_LEFT_REFRESH_MS);
    return () => clearInterval(timer);
  }, [running]);

  return running ? text : null;
}
