// The native engine test's commands and progress event, called straight through the shell: the
// engine store writes its own warnings, so failures pass on without the store wrappers' "[DB]" line.
import { listenEvent } from "@/bridge/events";
import { requireShell } from "@/bridge/shell";
import type { EngineSelection, EngineTestProgress, NativeBenchmark } from "@/bridge/types/analysis";

async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await requireShell().invoke(command, args)) as T;
}

/** The stored engine-test record, the native engine's current key and whether they match. */
export function readEngineSelection<Record>(): Promise<EngineSelection<Record>> {
  return call("analysis_engine_selection_get");
}

/** Stores the record; the native side adds the key it was made for. */
export function storeEngineSelection(record: object): Promise<null> {
  return call("analysis_engine_selection_set", { record });
}

/** The native engine's provider choice (benchmarked now or cached), its throughput and the CPU
 *  reference scores. */
export function runNativeBenchmark(): Promise<NativeBenchmark> {
  return call("analysis_benchmark");
}

/** The native benchmark's steps ("engine-test-progress"). */
export function listenEngineTestProgress(callback: (progress: EngineTestProgress) => void): Promise<() => void> {
  return listenEvent<EngineTestProgress>("engine-test-progress", callback);
}
