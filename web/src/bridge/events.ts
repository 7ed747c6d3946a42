import { requireShell } from "@/bridge/shell";
import type { ExportProgress } from "@/bridge/types/export";

/** Subscribes to an application event and calls `callback` with each payload; answers the
 *  function that ends the subscription. */
export async function listenEvent<Payload>(event: string, callback: (payload: Payload) => void): Promise<() => void> {
  const unlisten = await requireShell().listen<Payload>(event, (e) => callback(e.payload));
  return () => {
    void unlisten();
  };
}

/** The export's progress ("export-progress"). */
export function listenExportProgress(callback: (progress: ExportProgress) => void): Promise<() => void> {
  return listenEvent<ExportProgress>("export-progress", callback);
}
