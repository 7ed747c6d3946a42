// The analysis log list alone in a 440 px high box, for the browser test of its drawn rows and
// of following new entries; `window.__logHarness.append(n)` adds entries.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";

import type { LogLine } from "@/projects/analysis-log";
import { AnalysisLogList } from "@/projects/analysis-log-list";

declare global {
  interface Window {
    __logHarness?: { append(count: number): void };
  }
}

const entries = (from: number, count: number): LogLine[] =>
  Array.from({ length: count }, (_, i) => ({ time: new Date(Date.UTC(2026, 11, 15, 9, 0, 0) + (from + i) * 1000), message: `riga ${from + i}` }));

function Harness() {
  const [logs, setLogs] = useState<LogLine[]>(() => entries(0, 10_000));
  useEffect(() => {
    window.__logHarness = { append: (count) => setLogs((list) => [...list, ...entries(list.length, count)]) };
  }, []);
  return (
    <div style={{ height: 440, width: 600 }} className="font-mono text-caption">
      <AnalysisLogList logs={logs} />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
