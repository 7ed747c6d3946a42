// The native analysis commands, called straight through the shell: their callers write their own
// warnings, so failures are passed on without the store wrappers' "[DB]" line.
import { requireShell } from "@/bridge/shell";
import type { EngineInfo, RecoverResult, RunEvent, RunRequest } from "@/bridge/types/analysis";

/** A started native run: the run id as `analysis_start` answers it, and its event channel. */
export interface StartedRun {
  runId: Promise<number>;
  /** Stops delivery of the run's events to the page. */
  close(): void;
}

async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await requireShell().invoke(command, args)) as T;
}

/** Starts a native run whose events go to `onEvent` in send order. Outside the application the
 *  run id rejects and no channel is made. */
export function startAnalysisRun(request: RunRequest, onEvent: (event: RunEvent) => void): StartedRun {
  let shell;
  try {
    shell = requireShell();
  } catch (error) {
    return { runId: Promise.reject(error), close: () => {} };
  }
  const channel = new shell.Channel<RunEvent>(onEvent);
  const runId = shell.invoke("analysis_start", { request, onEvent: channel }) as Promise<number>;
  return { runId, close: () => channel.close() };
}

export function stopAnalysisRun(runId: number): Promise<null> {
  return call("analysis_stop", { runId });
}

export function recoverAnalysisRun(projectId: string): Promise<RecoverResult> {
  return call("analysis_recover", { projectId });
}

export function clearAnalysisJournal(projectId: string): Promise<null> {
  return call("analysis_journal_clear", { projectId });
}

export function prepareAnalysisEngine(): Promise<null> {
  return call("analysis_prepare");
}

export function analysisEngineInfo(): Promise<EngineInfo> {
  return call("analysis_engine_info");
}
