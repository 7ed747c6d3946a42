// The updater's and process control's commands. The downloaded archive stays on the native side
// under the update's rid; only its outcome crosses to the page.
import { invokeCommand } from "@/bridge/invoke";

/** An update offered by the manifest. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  /** The release notes. */
  body: string;
}

/** The newer version offered, or null when there is none (or no update server is set). */
export function checkForUpdate(): Promise<UpdateMetadata | null> {
  return invokeCommand("plugin:updater|check", {});
}

/** Downloads the update's archive and verifies its signature. */
export function downloadUpdate(rid: number): Promise<null> {
  return invokeCommand("plugin:updater|download", { rid });
}

/** Verifies the downloaded archive again and installs it over the application folder. */
export function installUpdate(rid: number): Promise<null> {
  return invokeCommand("plugin:updater|install", { rid });
}

/** Restarts the application on its (new) executable; answers only when that failed. */
export function restartApplication(): Promise<null> {
  return invokeCommand("plugin:process|restart", {});
}
