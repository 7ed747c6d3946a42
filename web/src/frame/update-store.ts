// The update store: checks for a signed new version when the page starts and every four hours,
// downloads it in the background and keeps it ready for the title bar's update button, which
// installs it and restarts the application.
import { isInsideShell } from "@/bridge/shell";
import { currentNavigator, isIOSPlatform } from "@/bridge/platform";
import { listenerSet } from "@/runs/listener-set";
import { isWorkRunning as isAnalysisOrExportRunning } from "@/runs/work-running";
import type { FoundUpdate, UpdaterClient } from "@/frame/updater-client";

export type AppUpdateState = { status: "idle" } | { status: "ready"; version: string } | { status: "installing"; version: string };

export const CHECK_INTERVAL_MS = 14_400_000;

const IDLE: AppUpdateState = { status: "idle" };

interface Pending {
  version: string;
  install: () => Promise<void>;
}

let state: AppUpdateState = IDLE;
let pending: Pending | null = null;
let checking = false;
let started = false;
const listeners = listenerSet();

// The updater's page client is loaded on first use.
let loadClient: () => Promise<UpdaterClient> = () => import("@/frame/updater-client").then((m) => m.updaterClient);
// Whether an analysis or an export is running.
let workRunning: () => boolean = isAnalysisOrExportRunning;

function setState(next: AppUpdateState): void {
  state = next;
  listeners.notify();
}

export function getAppUpdateState(): AppUpdateState {
  return state;
}

/** The state of the pre-rendered page. */
export function getServerAppUpdateState(): AppUpdateState {
  return IDLE;
}

export const subscribeAppUpdate = listeners.subscribe;

/** "Versione {version} beta" while the major version is below 1, else "Versione {version}". */
export function versionLabel(version: string): string {
  const major = Number(version.split(".")[0]);
  return major < 1 ? `Versione ${version} beta` : `Versione ${version}`;
}

/** Sets the question "is an analysis or an export running?" (the run manager's `isWorkRunning`). */
export function setWorkRunningProbe(probe: () => boolean): void {
  workRunning = probe;
}

/** Whether installing now would interrupt running work (then the user is asked first). */
export function isWorkRunning(): boolean {
  return workRunning();
}

async function checkOnce(): Promise<void> {
  if (checking || state.status !== "idle") return;
  checking = true;
  try {
    const client = await loadClient();
    const update: FoundUpdate | null = await client.check();
    if (!update) return;
    console.info(`[update] version ${update.version} available, downloading`);
    await update.download();
    pending = { version: update.version, install: () => update.install() };
    setState({ status: "ready", version: update.version });
  } catch (error) {
    console.warn("[update] check failed:", error);
  } finally {
    checking = false;
  }
}

/** Schedules the checks, once per page: now and every four hours; never outside the
 *  application shell, on iOS devices or on Android user agents. */
export function startUpdateChecks(): void {
  if (started || !isInsideShell()) return;
  const nav = currentNavigator();
  if (isIOSPlatform(nav) || /android/i.test(nav?.userAgent ?? "")) return;
  started = true;
  void checkOnce();
  setInterval(() => void checkOnce(), CHECK_INTERVAL_MS);
}

/** Installs the pending update and restarts; a failure returns to "ready" and is passed on. */
export async function installAppUpdate(): Promise<void> {
  if (!pending) return;
  const { version, install } = pending;
  setState({ status: "installing", version });
  try {
    await install();
    const client = await loadClient();
    await client.restart();
  } catch (error) {
    console.warn("[update] install failed:", error);
    setState({ status: "ready", version });
    throw error;
  }
}

/** Tests: a fresh store over another client loader. */
export function resetUpdateStoreForTests(load?: () => Promise<UpdaterClient>): void {
  state = IDLE;
  pending = null;
  checking = false;
  started = false;
  listeners.clear();
  workRunning = () => false;
  if (load) loadClient = load;
}
