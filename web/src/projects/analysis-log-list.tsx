"use client";
// The rows of the analysis log, drawn only around the view, following new entries.

import * as React from "react";

import { logTimeOfDay, type LogLine } from "@/projects/analysis-log";
import { isNearBottom, logRowWindow, LOG_ROW_HEIGHT } from "@/projects/log-list-window";
import { useElementSize } from "@/ui/use-element-size";

/** The analysis log, drawing only the rows in view and 30 on each side; it follows new entries
 *  while the view is at the bottom. */
export function AnalysisLogList({ logs }: { logs: readonly LogLine[] }) {
  if (logs.length === 0)
    return (
      <div data-slot="analysis-log-list" className="flex h-full items-center justify-center text-muted-foreground">
        Logs in attesa...
      </div>
    );
  return <LogRows logs={logs} />;
}

function LogRows({ logs }: { logs: readonly LogLine[] }) {
  const scroller = React.useRef<HTMLDivElement>(null);
  const { height } = useElementSize(scroller);
  const [top, setTop] = React.useState(0);
  const following = React.useRef(true);

  React.useLayoutEffect(() => {
    const el = scroller.current!;
    if (!following.current) return;
    el.scrollTop = el.scrollHeight;
    setTop(el.scrollTop);
  }, [logs.length, height]);

  const { start, end } = logRowWindow(top, height, logs.length);
  const rows = [];
  for (let i = start; i < end; i++) {
    const entry = logs[i];
    rows.push(
      <div
        key={i}
        data-slot="analysis-log-row"
        className="absolute right-0 left-0 flex items-center gap-2 px-3 whitespace-nowrap"
        style={{ top: i * LOG_ROW_HEIGHT, height: LOG_ROW_HEIGHT }}
      >
        <span className="shrink-0 text-muted-foreground">[{logTimeOfDay(entry.time)}]</span>
        <span className="min-w-0 truncate">{entry.message}</span>
      </div>,
    );
  }
  return (
    <div
      ref={scroller}
      data-slot="analysis-log-list"
      className="h-full overflow-y-auto"
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = isNearBottom(el.scrollTop, el.clientHeight, el.scrollHeight);
        setTop(el.scrollTop);
      }}
    >
      <div className="relative" style={{ height: logs.length * LOG_ROW_HEIGHT }}>
        {rows}
      </div>
    </div>
  );
}
