// The analytics client's commands and the opener.
import { invokeCommand } from "@/bridge/invoke";

export type EventProps = Record<string, string | number | boolean>;

/** Queues a usage event in the native client (which sends nothing unless it is configured). */
export function trackEventCommand(name: string, props?: EventProps): Promise<null> {
  return invokeCommand("plugin:aptabase|track_event", props === undefined ? { name } : { name, props });
}

/** Drops the usage events still waiting in the native client. */
export function clearQueuedEvents(): Promise<null> {
  return invokeCommand("plugin:aptabase|clear_queue", {});
}

/** The maker's privacy page. */
export const PRIVACY_URL = "https://velmora.app/privacy/";

/** Opens an https page of the product's website in the default browser. */
export function openUrl(url: string): Promise<null> {
  return invokeCommand("plugin:opener|open_url", { url });
}
