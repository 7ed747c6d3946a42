// The page-side client of the updater and of process control, loaded by the update store on
// first use.
import { checkForUpdate, downloadUpdate, installUpdate, restartApplication } from "@/bridge/updater";

/** An offered update: its version, the download of its archive and its installation. */
export interface FoundUpdate {
  version: string;
  download(): Promise<void>;
  install(): Promise<void>;
}

export interface UpdaterClient {
  /** The newer version offered, or null. */
  check(): Promise<FoundUpdate | null>;
  /** Restarts the application on the installed version. */
  restart(): Promise<void>;
}

export const updaterClient: UpdaterClient = {
  async check() {
    const found = await checkForUpdate();
    if (!found) return null;
    return {
      version: found.version,
      download: async () => {
        await downloadUpdate(found.rid);
      },
      install: async () => {
        await installUpdate(found.rid);
      },
    };
  },
  async restart() {
    await restartApplication();
  },
};
